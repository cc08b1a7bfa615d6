# tarnwick_plugin_module(target EXPORTS name... [DEF_FILE file])
#
# Makes target, a MODULE library, export exactly the named functions and
# nothing else of ours or of the statically linked runtime. On Linux a
# version script is generated from the names; on Windows a module definition
# file (DEF_FILE, which may also give aliases) names them, or, without one,
# the exported names' own dllexport attributes do.
function(tarnwick_plugin_module target)
  cmake_parse_arguments(ARG "" "DEF_FILE" "EXPORTS" ${ARGN})
  set_target_properties(${target} PROPERTIES PREFIX "")
  if(WIN32)
    if(ARG_DEF_FILE)
      target_sources(${target} PRIVATE ${ARG_DEF_FILE})
      target_link_options(${target} PRIVATE -Wl,--exclude-all-symbols)
    endif()
  else()
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
    list(JOIN ARG_EXPORTS ";\n    " globals)
    file(WRITE ${map}.in "{\n  global:\n    ${globals};\n  local:\n    *;\n};\n")
    configure_file(${map}.in ${map} COPYONLY)
    target_compile_options(${target} PRIVATE -fvisibility=hidden)
    target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
endfunction()
