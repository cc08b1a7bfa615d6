#include "output_checks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarnwick::fuzzing {

void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

namespace {

template <typename Sample>
void checkSamples(const Sample* samples, int32_t frames, double bound) {
  for (int32_t i = 0; i < frames; ++i) {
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

}  // namespace tarnwick::fuzzing
