# Plain export names for a DLL built with mingw-w64, and an import library
# that any Windows linker takes.
#
# timb_windows_exports(<target> <def file>)
#   The def file lists each export once, a 32-bit __stdcall function with its
#   @N argument-size suffix, data with DATA. On 32-bit Windows the linker's
#   --kill-at exports the names without the suffix. On 64-bit Windows, where
#   nothing is decorated, the list is read with the suffixes removed.
#   ld writes its import library with undecorated symbols, which a caller's
#   reference to `Name@N` does not find, and GNU dlltool's members are not
#   marked safe for Microsoft's /SAFESEH, the default of 32-bit links there.
#   llvm-dlltool writes it again from the def file as short import members
#   that every linker takes, keeping `_Name@N` as the symbol and `Name` as
#   the imported name. It runs beside the library so that no build path
#   enters its symbols. The def file used is the target's TIMB_DEF_FILE,
#   for shipping beside the import library.
#
# timb_import_library(<target> <def file> <folder> <library>)
#   After <target> is built, llvm-dlltool writes <folder>/<library> from the
#   def file: short import members naming the target's DLL.
find_program(LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14 REQUIRED)

function(timb_import_library target def_file folder library)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(machine -m i386 -k)
  else()
    set(machine -m i386:x86-64)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${LLVM_DLLTOOL} ${machine} -d ${def_file} -D $<TARGET_FILE_NAME:${target}> -l ${library}
    WORKING_DIRECTORY ${folder}
    COMMENT "Import library of ${target} with plain imported names"
    VERBATIM)
endfunction()

function(timb_windows_exports target def_file)
  get_filename_component(def_file ${def_file} ABSOLUTE)
  get_filename_component(def_name ${def_file} NAME)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(def_used ${def_file})
    target_link_options(${target} PRIVATE -Wl,--kill-at)
  else()
    file(STRINGS ${def_file} lines REGEX "^[^;]")
    string(REGEX REPLACE "@[0-9]+" "" lines "${lines}")
    list(JOIN lines "\n" listing)
    set(def_used ${CMAKE_CURRENT_BINARY_DIR}/${target}-64/${def_name})
    file(CONFIGURE OUTPUT ${def_used} CONTENT
"; ${def_name}'s exports on 64-bit Windows, where nothing is decorated:
; these names and nothing else. An import library made from this file:
;     llvm-dlltool -m i386:x86-64 -d ${def_name} -l ${target}.lib
;     x86_64-w64-mingw32-dlltool -d ${def_name} -l lib${target}.dll.a
${listing}
" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def_file})
  endif()
  target_sources(${target} PRIVATE ${def_used})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${def_used})
  set_property(TARGET ${target} PROPERTY TIMB_DEF_FILE ${def_used})
  timb_import_library(${target} ${def_used} $<TARGET_LINKER_FILE_DIR:${target}> $<TARGET_LINKER_FILE_NAME:${target}>)
endfunction()
