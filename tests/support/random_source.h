#pragma once
// The sources the processor's noise states are drawn from in the tests: a
// script of values, for tests that pin the draws themselves, and the C
// library's generator, which the plug-in modules draw from.

#include <cstdlib>
#include <utility>
#include <vector>

namespace tarnwick::testing {

// A rand()-like source that replays a script, then counts up from the number
// of the call (so a draw past the script is never 0).
struct ScriptedRandom {
  static inline std::vector<int> script;
  static inline size_t calls = 0;
  static void reset(std::vector<int> values) {
    script = std::move(values);
    calls = 0;
  }
  static int next() {
    const size_t i = calls++;
    return i < script.size() ? script[i] : static_cast<int>(i + 1);
  }
};

// glibc and msvcrt both keep one generator per process (msvcrt: per thread)
// that a loaded module shares with the test program, so seeding here pins the
// plug-in's draws too.
inline void seedCLibraryGenerator(unsigned seed) { std::srand(seed); }
inline int drawFromCLibrary() { return std::rand(); }

}  // namespace tarnwick::testing
