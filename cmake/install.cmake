# `cmake --install` on Linux: libtimb_flv.so.1 with its header, a CMake
# package (timb_flv::timb_flv) and timb_flv.pc for applications, and the
# flvaudio program.
#
# flvaudio needs a TIMB to run and gets the project's stand-in. Both live in
# a private folder, lib/timb_flv/, beside a link to the add-on (flvaudio
# loads the add-on from its own folder); bin/flvaudio links to the program
# there. No linker or loader looking for a real libtimb.so searches that
# folder, and flvaudio's own search path goes there first.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TIMB_FLV_PRIVATE_DIR ${CMAKE_INSTALL_LIBDIR}/timb_flv)
set(TIMB_FLV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/timb_flv)
set(TIMB_FLV_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

target_include_directories(timb_flv INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS timb_flv EXPORT timb_flv-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/timb_flv.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT timb_flv-targets NAMESPACE timb_flv:: DESTINATION ${TIMB_FLV_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/timb_flv-config.cmake.in
  ${PROJECT_BINARY_DIR}/packaging/timb_flv-config.cmake
  INSTALL_DESTINATION ${TIMB_FLV_CMAKE_DIR})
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

if(NOT TARGET flvaudio)
  return()
endif()
# DT_RPATH rather than DT_RUNPATH: LD_LIBRARY_PATH naming a real TIMB's
# folder must not take flvaudio away from the stand-in it was built with.
set_target_properties(flvaudio PROPERTIES INSTALL_RPATH "$ORIGIN")
target_link_options(flvaudio PRIVATE -Wl,--disable-new-dtags)
install(TARGETS flvaudio RUNTIME DESTINATION ${TIMB_FLV_PRIVATE_DIR})
install(TARGETS timb LIBRARY DESTINATION ${TIMB_FLV_PRIVATE_DIR})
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
