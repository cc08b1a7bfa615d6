# tarnwick_interface_headers(FOLDER name PROBE file OUT variable DESCRIPTION text)
#
# Finds the interface headers Debian's dpf-source package keeps under
# /usr/share/dpf/distrho/src/<name>/ (PROBE is a file inside, relative to that
# root) and gives them a folder of the build tree that holds only them
# (interface-headers/<name>/<name> -> the package's folder). The package keeps
# several interfaces' headers side by side, so an include path to its root
# would let what includes one of them see all the others; the include-isolation
# check goes by these folders. Sets the cache variable OUT to the folder to put
# on include paths, or to "" (with a status line naming DESCRIPTION) when the
# package is not installed.
function(tarnwick_interface_headers)
  cmake_parse_arguments(ARG "" "FOLDER;PROBE;OUT;DESCRIPTION" "" ${ARGN})
  string(TOUPPER ${ARG_FOLDER} upper)
  find_path(TARNWICK_${upper}_SOURCES ${ARG_PROBE}
    PATHS /usr/share/dpf/distrho/src NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT TARNWICK_${upper}_SOURCES OR NOT EXISTS "${TARNWICK_${upper}_SOURCES}/${ARG_PROBE}")
    message(STATUS "${ARG_DESCRIPTION} headers (dpf-source) not found: nothing of ${ARG_DESCRIPTION} is built")
    set(${ARG_OUT} "" CACHE INTERNAL "Folder that holds only the ${ARG_DESCRIPTION} interface headers")
    return()
  endif()
  set(folder ${CMAKE_BINARY_DIR}/interface-headers/${ARG_FOLDER})
  file(MAKE_DIRECTORY ${folder})
  file(CREATE_LINK ${TARNWICK_${upper}_SOURCES}/${ARG_FOLDER} ${folder}/${ARG_FOLDER} SYMBOLIC)
  set(${ARG_OUT} ${folder} CACHE INTERNAL "Folder that holds only the ${ARG_DESCRIPTION} interface headers")
endfunction()
