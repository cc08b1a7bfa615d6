#pragma once
// Counting the heap allocations, releases and locks a piece of work makes,
// for the real-time tests of the built modules.
//
// A program that links realtime_watch.cpp replaces the C allocator (malloc
// and friends) and the C++ one (every form of operator new and delete), and
// wraps the pthread lock calls. Linked with its symbols exported, and with the
// module loaded with dlopen, the dynamic linker binds the module's calls to
// malloc, operator new and pthread_mutex_lock to the first definition in the
// process, which is the program's. So whatever the module does, directly or
// through the C and C++ runtimes it is linked against, lands here. (Linking
// the plug-in's objects into the test would see them too, but would not test
// the module a host loads.) Calls are counted per thread, and only while a
// watch is open, so the test's own bookkeeping and gtest's stay out of the
// count. A sanitizer brings its own allocator, so such a program is left out
// of the sanitizer builds.

#include <functional>

namespace tarnwick::testing {

struct WatchCounts {
  long allocations = 0;
  long locks = 0;
};

// Runs work with the calling thread's counts on, and returns what it did.
WatchCounts watch(const std::function<void()>& work);

}  // namespace tarnwick::testing
