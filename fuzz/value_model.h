#pragma once
// The values the fuzz targets send and what the effect must make of them,
// written out here on their own rather than taken from the code under test:
// any double a host may send, the float a parameter value becomes, and the
// float a state value becomes.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tarnwick::fuzzing {

// Any bit pattern (not-a-number and the infinities among them), a value a
// little outside 0..1, or one inside it.
inline double anyValue(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {
      const uint64_t bits = input.ConsumeIntegral<uint64_t>();
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    case 1:
      return input.ConsumeFloatingPointInRange<double>(-2.0, 2.0);
    default:
      return input.ConsumeProbability<double>();
  }
}

// A parameter value a host sends: held to 0..1 and rounded to the nearest
// float; not finite, it names no value.
inline bool storedValue(double value, float& stored) {
  if (!std::isfinite(value)) return false;
  stored = static_cast<float>(value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value);
  return true;
}

// A state value: held to 0..1, not-a-number read as the default 0.5.
inline float restoredValue(float value) {
  if (value != value) return 0.5f;
  return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
}

}  // namespace tarnwick::fuzzing
