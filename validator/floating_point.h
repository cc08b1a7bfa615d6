#pragma once
// The floating-point control state of the calling thread (rounding, and on x86
// the SSE control register), to see whether a plug-in leaves it as it found it.

#include <string>

namespace tarnwick::validator {

struct FloatingPointControl {
  unsigned int sse = 0;
  int rounding = 0;
  static FloatingPointControl current();
  static void set(const FloatingPointControl& control);
  bool operator==(const FloatingPointControl& o) const {
    return sse == o.sse && rounding == o.rounding;
  }
  // True where the platform lets the validator set flush-to-zero.
  static bool hasSse();
  std::string describe() const;
};

}  // namespace tarnwick::validator
