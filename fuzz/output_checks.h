#pragma once
// The invariants every fuzz target checks, whichever format it drives. A
// broken invariant is reported and aborts, which libFuzzer records as a crash
// with its input.

#include <cstdint>
#include <vector>

namespace tarnwick::fuzzing {

[[noreturn]] void fail(const char* what);

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// The limiter's bounds as each path can store them: the 64-bit path keeps
// -1..1 exactly; the 32-bit path rounds once more, at most one float step out.
inline constexpr double kFloatOutputBound = 1.0000001192092896;
inline constexpr double kDoubleOutputBound = 1.0;

void checkOutput(const float* samples, int32_t frames);
void checkOutput(const double* samples, int32_t frames);

// Value i of a saved state block.
float stateValue(const std::vector<unsigned char>& block, int i);

// The same float, or both not a number.
bool sameValue(float a, float b);

}  // namespace tarnwick::fuzzing
