/*
 * Aborts the process at the first bad output sample, and reads and compares the floats of saved
 * state blocks bit by bit.
 */
#include "output_checks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarnwick::fuzzing {

void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

namespace {

template <typename Sample>
void checkSamples(const Sample* samples, int32_t frames, double bound) {
  for (int32_t i = 0; i < frames; ++i) {
    // Widening a float to double is exact, so the comparison with the bound adds no rounding.
    const double v = samples[i];
    check(std::isfinite(v), "an output sample is not finite");
    check(v >= -bound && v <= bound, "an output sample is outside the limits");
  }
}

}  // namespace

void checkOutput(const float* samples, int32_t frames) {
  checkSamples(samples, frames, kFloatOutputBound);
}

void checkOutput(const double* samples, int32_t frames) {
  checkSamples(samples, frames, kDoubleOutputBound);
}

float stateValue(const std::vector<unsigned char>& block, int i) {
  // Least significant byte first on any machine: 00 00 00 3F gives 0.5. The block must reach byte
  // 4 * i + 3, since no size is checked here.
  const uint32_t bits =
      static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
      static_cast<uint32_t>(block[4 * i + 2]) << 16 | static_cast<uint32_t>(block[4 * i + 3]) << 24;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool sameValue(float a, float b) {
  // Bits are compared, so 0.0 and -0.0 differ, while NaNs match whatever their payload.
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace tarnwick::fuzzing
