# Unpacks the release zip and runs tools/flvaudio.exe from it on the sample:
# it must find its add-on and its stand-in in tools/, and extract audio.
#   cmake -DZIP=... -DROOT=<top folder> -DWORK=... -DSAMPLE=... -DEMULATOR=... -P run_packaged_flvaudio.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
if(NOT EXISTS ${ZIP})
  message(FATAL_ERROR "no package at ${ZIP}: windows.release_package makes it")
endif()
file(ARCHIVE_EXTRACT INPUT ${ZIP} DESTINATION ${WORK})
set(tools ${WORK}/${ROOT}/tools)
execute_process(COMMAND ${EMULATOR} ${tools}/flvaudio.exe extract ${SAMPLE} -o ${WORK}/sample.mp3 -q
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE status
  ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tools/flvaudio.exe exited ${status}: ${errors}")
endif()
file(SIZE ${WORK}/sample.mp3 size)
if(size EQUAL 0)
  message(FATAL_ERROR "tools/flvaudio.exe extracted nothing")
endif()
message(STATUS "tools/flvaudio.exe extracted ${size} bytes")
