# Run by CPack once the package's files are staged: the package's Depends,
# computed by dpkg-shlibdeps from the libraries its programs and plug-ins link.
#
# This stands in for CPack's own shlibdeps step because that step also takes
# every shared object whose folder lies in /usr/lib (here /usr/lib/vst and
# /usr/lib/clap) for a library of the system's and adds ldconfig calls to the
# package's scripts: plug-ins are loaded by path, never through ldconfig.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
list(SORT staged)
set(elf_files)
foreach(path IN LISTS staged)
  if(NOT IS_SYMLINK "${path}")
    file(READ "${path}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND elf_files "${path}")
    endif()
  endif()
endforeach()
if(NOT elf_files)
  message(FATAL_ERROR "shlibdeps: no program or plug-in in ${CPACK_TEMPORARY_DIRECTORY}")
endif()

# dpkg-shlibdeps reads debian/control in the folder it runs in.
set(work "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/debian")
file(WRITE "${work}/debian/control" "")
execute_process(
  COMMAND dpkg-shlibdeps -O ${elf_files}
  WORKING_DIRECTORY "${work}"
  OUTPUT_VARIABLE substitutions
  ERROR_VARIABLE messages
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT substitutions MATCHES "shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "shlibdeps: dpkg-shlibdeps failed (${status}):\n${messages}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
message(STATUS "shlibdeps: Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
