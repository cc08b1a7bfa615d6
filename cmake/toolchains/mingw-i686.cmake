# Cross build for 32-bit Windows with Debian's mingw-w64. The posix-threading
# compilers are used so std::thread and friends work; the test programs run
# under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TARNWICK_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Hosts built with other compilers call into the module with only the 4-byte
# stack alignment the 32-bit ABI promises, while SSE2 code wants 16 for its
# spills. Telling the compiler that every function may be entered that way
# makes each function that needs more realign its own frame. This covers every
# way in (the entry point, the record's entries, the attach routine, static
# initialisers) without a list of them to keep, at the cost of a few
# instructions in the functions that actually need the alignment.
set(CMAKE_C_FLAGS_INIT "-mincoming-stack-boundary=2")
set(CMAKE_CXX_FLAGS_INIT "-mincoming-stack-boundary=2")
