# The header-only libraries from Debian's packages, each as a target of our
# own that any library or program links: tarnwick_cli11 (CLI11, the tool's
# command line) and tarnwick_json (nlohmann-json, the tool's documents and the
# VST3 module info).
#
# The native build takes each through its package's CMake configuration. The
# Windows builds must not see the system's include folder, which holds the
# Linux headers of everything else, so each library gets a folder of its own
# in the build tree, <name>-include/, holding only a link to its headers.

# tarnwick_header_only_library(TARGET name HEADERS folder PACKAGE package VERSION v IMPORTED target)
function(tarnwick_header_only_library)
  cmake_parse_arguments(ARG "" "TARGET;HEADERS;PACKAGE;VERSION;IMPORTED" "" ${ARGN})
  add_library(${ARG_TARGET} INTERFACE)
  if(CMAKE_CROSSCOMPILING)
    set(headers /usr/include/${ARG_HEADERS})
    if(NOT IS_DIRECTORY ${headers})
      message(FATAL_ERROR "${headers} not found: install Debian's package of ${ARG_PACKAGE} (scripts/install-deps.sh)")
    endif()
    string(REPLACE "tarnwick_" "" short ${ARG_TARGET})
    set(root ${CMAKE_BINARY_DIR}/${short}-include)
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${headers} ${root}/${ARG_HEADERS} SYMBOLIC)
    target_include_directories(${ARG_TARGET} SYSTEM INTERFACE ${root})
  else()
    find_package(${ARG_PACKAGE} ${ARG_VERSION} REQUIRED CONFIG)
    target_link_libraries(${ARG_TARGET} INTERFACE ${ARG_IMPORTED})
  endif()
endfunction()

tarnwick_header_only_library(TARGET tarnwick_cli11 HEADERS CLI PACKAGE CLI11 VERSION 2 IMPORTED CLI11::CLI11)
tarnwick_header_only_library(TARGET tarnwick_json HEADERS nlohmann PACKAGE nlohmann_json VERSION 3
  IMPORTED nlohmann_json::nlohmann_json)
