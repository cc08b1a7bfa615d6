# Warnings are on for all of our own targets; third-party code added later is not affected.
function(tarnwick_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
