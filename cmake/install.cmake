# `cmake --install` on Linux: libtimb_flv.so.1 with its header, a CMake
# package (timb_flv::timb_flv) and timb_flv.pc for applications, the
# bindings and the example in share/timb_flv/, and the flvaudio program.
#
# The project's stand-in TIMB is a trial kit, kept where nothing looking for
# a real TIMB searches: its libtimb.so in the private folder lib/timb_flv/,
# its header in include/timb_flv/. flvaudio needs a TIMB to run and gets the
# stand-in: it lives in lib/timb_flv/ too, beside a link to the add-on
# (flvaudio loads the add-on from its own folder); bin/flvaudio links to the
# program there, and flvaudio's own search path goes there first.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TIMB_FLV_PRIVATE_DIR ${CMAKE_INSTALL_LIBDIR}/timb_flv)
set(TIMB_FLV_STANDIN_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/timb_flv)
set(TIMB_FLV_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/timb_flv)
set(TIMB_FLV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/timb_flv)
set(TIMB_FLV_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

target_include_directories(timb_flv INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS timb_flv EXPORT timb_flv-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/timb_flv.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT timb_flv-targets NAMESPACE timb_flv:: DESTINATION ${TIMB_FLV_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/timb_flv-config.cmake.in
  ${PROJECT_BINARY_DIR}/packaging/timb_flv-config.cmake
  INSTALL_DESTINATION ${TIMB_FLV_CMAKE_DIR}
  PATH_VARS TIMB_FLV_STANDIN_INCLUDE_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/timb_flv-config-version.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/timb_flv-config.cmake
              ${PROJECT_BINARY_DIR}/packaging/timb_flv-config-version.cmake
        DESTINATION ${TIMB_FLV_CMAKE_DIR})

# The .pc file finds its prefix from where it lies, so the tree can move.
file(RELATIVE_PATH TIMB_FLV_PKGCONFIG_TO_PREFIX /prefix/${TIMB_FLV_PKGCONFIG_DIR} /prefix)
configure_file(${PROJECT_SOURCE_DIR}/packaging/timb_flv.pc.in ${PROJECT_BINARY_DIR}/packaging/timb_flv.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/timb_flv.pc DESTINATION ${TIMB_FLV_PKGCONFIG_DIR})

install(FILES ${PROJECT_SOURCE_DIR}/bindings/timb_flv.py ${PROJECT_SOURCE_DIR}/bindings/TimbFlv.cs
              ${PROJECT_SOURCE_DIR}/bindings/timb_flv.pas
        DESTINATION ${TIMB_FLV_SHARE_DIR}/bindings)
install(FILES ${PROJECT_SOURCE_DIR}/examples/play_flv.c DESTINATION ${TIMB_FLV_SHARE_DIR}/examples)

# The trial kit. The stand-in's header includes host/timb_host.h from its
# own folder.
install(TARGETS timb LIBRARY DESTINATION ${TIMB_FLV_PRIVATE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/standin/timb_standin.h DESTINATION ${TIMB_FLV_STANDIN_INCLUDE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/host/timb_host.h DESTINATION ${TIMB_FLV_STANDIN_INCLUDE_DIR}/host)

if(NOT TARGET flvaudio)
  return()
endif()
# DT_RPATH rather than DT_RUNPATH: LD_LIBRARY_PATH naming a real TIMB's
# folder must not take flvaudio away from the stand-in it was built with.
set_target_properties(flvaudio PROPERTIES INSTALL_RPATH "$ORIGIN")
target_link_options(flvaudio PRIVATE -Wl,--disable-new-dtags)
install(TARGETS flvaudio RUNTIME DESTINATION ${TIMB_FLV_PRIVATE_DIR})
file(RELATIVE_PATH bin_to_private /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${TIMB_FLV_PRIVATE_DIR})
file(RELATIVE_PATH private_to_lib /prefix/${TIMB_FLV_PRIVATE_DIR} /prefix/${CMAKE_INSTALL_LIBDIR})
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${root}/${CMAKE_INSTALL_BINDIR}\")
  message(STATUS \"Installing: \${root}/${CMAKE_INSTALL_BINDIR}/flvaudio -> ${bin_to_private}/flvaudio\")
  file(CREATE_LINK \"${bin_to_private}/flvaudio\" \"\${root}/${CMAKE_INSTALL_BINDIR}/flvaudio\" SYMBOLIC)
  file(CREATE_LINK \"${private_to_lib}/$<TARGET_FILE_NAME:timb_flv>\"
       \"\${root}/${TIMB_FLV_PRIVATE_DIR}/$<TARGET_FILE_NAME:timb_flv>\" SYMBOLIC)
")
