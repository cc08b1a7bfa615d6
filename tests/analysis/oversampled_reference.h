#pragma once
// The reference true peak the meter is held to (tests/analysis/
// true_peak_accuracy_test.cpp) and measured against (bench/
// measuring_bench.cpp): the samples interpolated 32 times a sample with an
// interpolator far longer than the meter's. Slow; for short signals.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick::testing {

// The largest magnitude of the band-limited signal interleaved samples stand
// for, over all channels, silence taken around the stream: a windowed sinc
// of 2 x 256 taps (Kaiser, beta 12), at 32 positions a sample.
inline double referenceTruePeak(const double* interleaved, int channels, int64_t frames) {
  constexpr double kPi = 3.14159265358979323846;
  constexpr int kFactor = 32, kHalf = 256;
  constexpr double kBeta = 12.0;
  std::vector<double> kernel(static_cast<size_t>(kFactor * 2 * kHalf));
  for (int p = 0; p < kFactor; ++p) {
    for (int i = 0; i < 2 * kHalf; ++i) {
      const double t = double(p) / kFactor - double(i - kHalf + 1);
      const double x = t / kHalf;
      const double window = std::cyl_bessel_i(0.0, kBeta * std::sqrt(std::max(0.0, 1.0 - x * x))) /
                            std::cyl_bessel_i(0.0, kBeta);
      kernel[static_cast<size_t>(p * 2 * kHalf + i)] =
          (t == 0.0 ? 1.0 : std::sin(kPi * t) / (kPi * t)) * window;
    }
  }
  double peak = 0.0;
  for (int c = 0; c < channels; ++c) {
    const auto at = [&](int64_t n) {
      return n < 0 || n >= frames ? 0.0 : interleaved[n * channels + c];
    };
    // Between sample n and n + 1, for every n the kernel reaches.
    for (int64_t n = -kHalf; n < frames + kHalf; ++n) {
      for (int p = 0; p < kFactor; ++p) {
        const double* row = &kernel[static_cast<size_t>(p * 2 * kHalf)];
        double v = 0.0;
        for (int i = 0; i < 2 * kHalf; ++i) v += row[i] * at(n + kHalf - 1 - i);
        peak = std::max(peak, std::fabs(v));
      }
    }
  }
  return peak;
}

}  // namespace tarnwick::testing
