#pragma once
// Numbers as the pictures' CSV tables hold them: fixed decimals, "-inf" and
// "inf" for the levels of silence, and an empty cell for what is undefined.
// The pictures are drawn from the values rounded as their tables give them,
// so that what a table says is exactly what its picture shows.

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/decimal_text.h"

namespace tarnwick::pictures {

inline constexpr int kLevelDecimals = 4;      // dB and dBFS
inline constexpr int kSampleDecimals = 6;     // sample values and seconds
inline constexpr int kFrequencyDecimals = 3;  // Hz

// value rounded to that many decimals, as its cell reads back.
inline double tablePrecision(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

inline std::string tableNumber(double value, int decimals) {
  if (std::isnan(value)) return "";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // "-0.0000" reads as a sign that is not there.
  const std::string s = platform::fixedText(value, decimals);
  return s.find_first_not_of("-0.") == std::string::npos ? s.substr(s[0] == '-' ? 1 : 0) : s;
}

}  // namespace tarnwick::pictures
