#pragma once
// The first and last step of every frame: the input guard that keeps near-silence
// (and anything that is not a finite number) out of the chain, and the output
// stage that rescales, limits and, for 32-bit output, dithers.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/noise.h"
#include "dsp/processor.h"

namespace tarnwick::dsp {

inline constexpr double kGuardThreshold = 1.18e-23;
inline constexpr double kGuardScale = 1.18e-17;

// A near-silent sample becomes a tiny positive value from the channel's noise
// state (which the guard does not advance), so the sections never run on exact
// zeros. A NaN or an infinity is replaced the same way: once inside, it would sit
// in the section state for good.
inline double guardSample(double x, uint32_t noiseState) {
  if (std::fabs(x) < kGuardThreshold || !std::isfinite(x)) {
    return static_cast<double>(noiseState) * kGuardScale;
  }
  return x;
}

// fmax and fmin return the other operand for a NaN, so a NaN limits to -1.0.
// Written as the comparisons they amount to here (a comparison with a NaN is
// false), which compile to single instructions instead of two library calls.
inline double rescaleAndLimit(double value, const BlockValues& block) {
  const double out = (value / block.gainMax) * block.gainMin;
  const double atLeastMinusOne = out > -1.0 ? out : -1.0;  // fmax(out, -1.0)
  return atLeastMinusOne < 1.0 ? atLeastMinusOne : 1.0;    // fmin(..., 1.0)
}

// 2^n for -1022 <= n <= 1023, exactly, from the exponent bits.
inline double exactPowerOfTwo(int n) {
  const uint64_t bits = static_cast<uint64_t>(n + 1023) << 52;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline constexpr double kDitherCentre = 2147483647.0;
inline constexpr double kDitherScale = 5.5e-36;
inline constexpr int kDitherExponentOffset = 62;

// Rounds to a 32-bit float after adding a dither of up to about 0.91 of the float
// spacing at the value's magnitude. The magnitude is that of the value rounded to
// 32 bits before the dither. Advances the channel's noise state by one step.
inline float ditherToFloat(double out, uint32_t& noiseState) {
  int exponent = 0;
  std::frexp(static_cast<double>(static_cast<float>(out)), &exponent);
  noiseState = xorshiftStep(noiseState);
  const double noise = (static_cast<double>(noiseState) - kDitherCentre) * kDitherScale;
  return static_cast<float>(out + exactPowerOfTwo(exponent + kDitherExponentOffset) * noise);
}

}  // namespace tarnwick::dsp
