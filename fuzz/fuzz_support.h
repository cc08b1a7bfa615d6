#pragma once
// What every fuzz target shares: a fresh instance of the loaded module per
// input, and the invariants checked after each call. A broken invariant is
// reported and aborts, which libFuzzer records as a crash with its input.

#include <cstddef>
#include <cstdint>

#include "tests/support/vst2_host.h"
#include "vst2/aeffect.h"

namespace tarnwick::fuzzing {

[[noreturn]] void fail(const char* what);

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// A fresh instance through the exported entry, with the test host's callback
// (whose record of calls is cleared for every input, so it does not grow).
vst::AEffect* createInstance();
void closeInstance(vst::AEffect* effect);

// The limiter's bounds as each path can store them: the 64-bit path keeps
// -1..1 exactly; the 32-bit path rounds once more, at most one float step out.
inline constexpr double kFloatOutputBound = 1.0000001192092896;
inline constexpr double kDoubleOutputBound = 1.0;

void checkOutput(const float* samples, int32_t frames);
void checkOutput(const double* samples, int32_t frames);

// The state block: a save answers 40 bytes, readable whole, and they are the
// ten stored values, little-endian.
void checkStateBlock(vst::AEffect* effect);

// One short block of each precision, with its outputs checked.
void processAndCheck(vst::AEffect* effect, int32_t frames);

}  // namespace tarnwick::fuzzing
