# The output must be the same bits on every compiler and target, so no code of
# ours lets the compiler fuse a multiply and an add or relax IEEE semantics, and
# 32-bit x86 does its doubles in SSE2 registers, never in x87's 80-bit ones.
add_compile_options(-ffp-contract=off -fno-fast-math)
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
  add_compile_options(-msse2 -mfpmath=sse)
endif()
