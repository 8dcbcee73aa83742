# The release for Windows users: the `package` target gives
# timb_flv-<version>-win32.zip (win64 for the 64-bit build), and
# `cmake --install` lays out the same files:
#   timb_flv.dll, timb_flv.lib, timb_flv.def   the add-on, for any linker
#   include/timb_flv.h, bindings/, examples/    for applications
#   README.txt, LICENSE.txt, CHANGELOG.md
#   tools/                                      flvaudio.exe with its own
#                                               copy of the add-on, and the
#                                               project's stand-in TIMB.dll
#                                               with its import library
#                                               TIMB.lib and its header
#                                               timb_standin.h (and the
#                                               host/timb_host.h it includes)
# The stand-in stays in tools/, so an application that copies the add-on
# from the top folder never takes it for TIMB; a developer without TIMB
# builds the example against it there, and runs it there.
if(NOT WIN32)
  return()
endif()

# The README's commands name this system's compilers.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(TIMB_FLV_PACKAGE_SYSTEM win32)
  set(TIMB_FLV_CLANG_TARGET i686-pc-windows-msvc)
  set(TIMB_FLV_MINGW_GCC i686-w64-mingw32-gcc)
else()
  set(TIMB_FLV_PACKAGE_SYSTEM win64)
  set(TIMB_FLV_CLANG_TARGET x86_64-pc-windows-msvc)
  set(TIMB_FLV_MINGW_GCC x86_64-w64-mingw32-gcc)
endif()
set(TIMB_FLV_PACKAGE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${TIMB_FLV_PACKAGE_SYSTEM})
set(TIMB_FLV_EXAMPLE_SOURCE ${PROJECT_SOURCE_DIR}/examples/play_flv.c)
file(GLOB TIMB_FLV_BINDINGS ${PROJECT_SOURCE_DIR}/bindings/*.pas ${PROJECT_SOURCE_DIR}/bindings/*.cs
                            ${PROJECT_SOURCE_DIR}/bindings/*.py)

install(TARGETS timb_flv
  RUNTIME DESTINATION . COMPONENT addon
  ARCHIVE DESTINATION . COMPONENT addon)
get_target_property(timb_flv_def timb_flv TIMB_DEF_FILE)
install(FILES ${timb_flv_def} DESTINATION . COMPONENT addon)
install(FILES ${PROJECT_SOURCE_DIR}/include/timb_flv.h DESTINATION include COMPONENT addon)
install(FILES ${TIMB_FLV_BINDINGS} DESTINATION bindings COMPONENT addon)
install(FILES ${TIMB_FLV_EXAMPLE_SOURCE} DESTINATION examples COMPONENT addon)
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt.in ${PROJECT_BINARY_DIR}/packaging/README.txt @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/README.txt DESTINATION . COMPONENT addon)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT addon)
install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION . COMPONENT addon)

if(TARGET flvaudio)
  install(TARGETS flvaudio timb_flv RUNTIME DESTINATION tools COMPONENT addon)
  # mingw-w64's import library of the stand-in is for this build only;
  # applications get TIMB.lib.
  install(TARGETS timb
    RUNTIME DESTINATION tools COMPONENT addon
    ARCHIVE DESTINATION lib COMPONENT standin-import EXCLUDE_FROM_ALL)
  install(FILES ${TIMB_STANDIN_IMPORT_LIBRARY} ${PROJECT_SOURCE_DIR}/standin/timb_standin.h
          DESTINATION tools COMPONENT addon)
  install(FILES ${PROJECT_SOURCE_DIR}/host/timb_host.h DESTINATION tools/host COMPONENT addon)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the timb_flv developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME ${TIMB_FLV_PACKAGE_NAME})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};addon;/")
# Users get the programs and libraries without their debugging information.
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
