# Writes what the tool says of itself into the build tree, each file whole or
# not at all (a failed step leaves no file behind for the next build to trust).
#   -DWHAT=completion -DTOOL=<tarnwick> -DOUTPUT=<script>
#   -DWHAT=man -DTOOL=<tarnwick> -DOUTPUT=<dir>/tarnwick.1 -DHELP2MAN=<help2man>
#     -DGZIP=<gzip> [-DSOURCE_DATE_EPOCH=<seconds>]
#       writes tarnwick.1 and, for installing, tarnwick.1.gz (no name, no time).
cmake_minimum_required(VERSION 3.20)

function(check result step)
  if(NOT result EQUAL 0)
    file(REMOVE ${ARGN})
    message(FATAL_ERROR "${step} failed: ${result}")
  endif()
endfunction()

get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
# The page's date and words must not follow the locale of whoever builds.
set(ENV{LC_ALL} C)
set(ENV{TZ} UTC)
if(DEFINED SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} ${SOURCE_DATE_EPOCH})
endif()

if(WHAT STREQUAL "completion")
  execute_process(COMMAND ${TOOL} --bash-completion OUTPUT_FILE ${OUTPUT}.partial RESULT_VARIABLE result)
  check("${result}" "${TOOL} --bash-completion" ${OUTPUT}.partial)
  file(RENAME ${OUTPUT}.partial ${OUTPUT})
elseif(WHAT STREQUAL "man")
  set(sections ${OUTPUT}.sections)
  set(partials ${sections} ${OUTPUT}.partial ${OUTPUT}.gz.partial)
  execute_process(COMMAND ${TOOL} --man-sections OUTPUT_FILE ${sections} RESULT_VARIABLE result)
  check("${result}" "${TOOL} --man-sections" ${partials})
  execute_process(COMMAND ${HELP2MAN} --no-info --include=${sections} --output=${OUTPUT}.partial ${TOOL}
    RESULT_VARIABLE result)
  check("${result}" "help2man" ${partials})
  execute_process(COMMAND ${GZIP} -9n -c ${OUTPUT}.partial OUTPUT_FILE ${OUTPUT}.gz.partial RESULT_VARIABLE result)
  check("${result}" "gzip" ${partials})
  file(REMOVE ${sections})
  file(RENAME ${OUTPUT}.partial ${OUTPUT})
  file(RENAME ${OUTPUT}.gz.partial ${OUTPUT}.gz)
else()
  message(FATAL_ERROR "WHAT is completion or man, not '${WHAT}'")
endif()
