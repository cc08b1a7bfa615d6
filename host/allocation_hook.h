#pragma once
// The allocator hook of the programs that watch what a loaded module
// allocates: the test programs, and the tool, whose validator counts what a
// plug-in allocates while it processes. Linked in, it replaces every form of operator new and
// delete and, in builds without a sanitizer, the C allocator (malloc and friends) and the pthread
// lock calls. The program exports them (the library asks the linker to), and the module is loaded
// with dlopen, so the dynamic linker binds the module's calls, and those of the C and C++ runtimes
// it uses, to the first definition in the process, which is this one. (Linking the plug-in's
// objects into the test would see them too, but would not test the module a host loads.)
//
// A sanitizer brings its own C allocator, and two cannot both be in place, so
// in a sanitizer build only the C++ allocation functions are counted (they
// allocate through the sanitizer's malloc, which still checks every block).
//
// Calls are counted per thread and only while countAllocations runs, so the
// program's own bookkeeping stays out of the count.

#include <functional>

namespace tarnwick::host {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kCountsCAllocatorAndLocks = false;
#else
inline constexpr bool kCountsCAllocatorAndLocks = true;
#endif

struct AllocationCounts {
  long allocations = 0;  // blocks handed out
  long releases = 0;     // blocks given back
  long newCalls = 0;     // calls of operator new, a failed one included
  long locks = 0;        // mutex, read-write and spin locks taken or tried
};

// Runs work with the calling thread's calls counted, and gives what it did.
// With failAt n > 0, the n-th call of operator new in it fails as its form
// does (bad_alloc, or null for the nothrow forms). Only operator new fails:
// the C++ runtime's own malloc calls (an exception's storage among them) are
// not the code under test.
AllocationCounts countAllocations(const std::function<void()>& work, long failAt = 0);

}  // namespace tarnwick::host
