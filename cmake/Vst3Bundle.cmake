# Where a VST3 module lies in its bundle: NAME.vst3/Contents/<architecture>/
# NAME<suffix>, hosts looking for the module under the bundle's own name in
# the folder of the architecture they run as.

# tarnwick_vst3_layout(architecture_var suffix_var)
#
# This build's architecture folder (x86_64-linux, x86-win or x86_64-win) and
# module suffix (.so on Linux, .vst3 on Windows); both empty on a system with
# no bundle layout of its own here.
function(tarnwick_vst3_layout architecture_var suffix_var)
  set(architecture "")
  set(suffix "")
  if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(architecture x86-win)
    set(suffix .vst3)
  elseif(WIN32)
    set(architecture x86_64-win)
    set(suffix .vst3)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(architecture ${CMAKE_SYSTEM_PROCESSOR}-linux)
    set(suffix .so)
  endif()
  set(${architecture_var} ${architecture} PARENT_SCOPE)
  set(${suffix_var} ${suffix} PARENT_SCOPE)
endfunction()

# tarnwick_vst3_bundle(target NAME name FOLDER folder [BUNDLE var] [MODULE var])
#
# Builds target, a MODULE library, as the module of the bundle FOLDER/NAME.vst3
# for this build's architecture, and sets var in the caller's scope to the
# bundle's folder (BUNDLE) and to the module's path (MODULE).
function(tarnwick_vst3_bundle target)
  cmake_parse_arguments(ARG "" "NAME;FOLDER;BUNDLE;MODULE" "" ${ARGN})
  tarnwick_vst3_layout(architecture suffix)
  if(NOT architecture)
    message(FATAL_ERROR "No VST3 bundle layout for ${CMAKE_SYSTEM_NAME}")
  endif()
  set(bundle ${ARG_FOLDER}/${ARG_NAME}.vst3)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${ARG_NAME}
    SUFFIX ${suffix}
    LIBRARY_OUTPUT_DIRECTORY ${bundle}/Contents/${architecture})
  if(ARG_BUNDLE)
    set(${ARG_BUNDLE} ${bundle} PARENT_SCOPE)
  endif()
  if(ARG_MODULE)
    set(${ARG_MODULE} ${bundle}/Contents/${architecture}/${ARG_NAME}${suffix} PARENT_SCOPE)
  endif()
endfunction()
