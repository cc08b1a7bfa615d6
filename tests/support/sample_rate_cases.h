#pragma once
// The rates a host may offer and whether the effect takes them: one table
// that every format's test runs through its own way of offering a rate, so
// that all of them answer alike. The effect runs at a float rate: a positive
// number a float holds is taken, however odd (the smallest float, the
// largest, rates where the band filters no longer hold), anything else is
// refused and leaves the rate as it was.

#include <cfloat>
#include <cmath>
#include <limits>

namespace tarnwick::testing {

struct SampleRateCase {
  double rate;
  bool accepted;
};

inline constexpr SampleRateCase kSampleRateCases[] = {
    {44100.0, true},
    {96000.0, true},
    {1.0, true},
    {4.0e6, true},
    {static_cast<double>(FLT_MAX), true},
    {static_cast<double>(std::numeric_limits<float>::denorm_min()), true},
    {0.0, false},
    {-0.0, false},
    {-44100.0, false},
    {std::numeric_limits<double>::quiet_NaN(), false},
    {std::numeric_limits<double>::infinity(), false},
    {-std::numeric_limits<double>::infinity(), false},
    {1e39, false},   // beyond every float
    {1e-50, false},  // below the smallest float
};

}  // namespace tarnwick::testing
