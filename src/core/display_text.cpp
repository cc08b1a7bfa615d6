#include "core/display_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tarnwick::core {

namespace {

// A 32-bit float's fraction times any of these is exact in double, so the
// digits below are the float's own decimals and not a rounding of them.
constexpr double kPowersOfTen[] = {1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6, 1e7};
constexpr int kMaxFractionDigits = 7;

// The integer part has to fit with its point in the width.
constexpr double kLargestWhole = 1e7;

}  // namespace

DisplayText displayText(float value) {
  DisplayText text;
  char* out = text.chars_.data();
  auto word = [&](const char* w) {
    std::strncpy(out, w, kDisplayWidth);
    return text;
  };
  const double v = value;
  if (std::isnan(v)) return word("nan");
  if (std::isinf(v)) return word(v < 0.0 ? "-inf" : "inf");

  char buffer[24];
  int c = 0;
  double magnitude = v;
  if (v < 0.0) {
    buffer[c++] = '-';
    magnitude = -v;
  }
  if (magnitude >= kLargestWhole) return word(v < 0.0 ? "-huge" : "huge");

  const double whole = std::floor(magnitude);
  char reversed[8];
  int wholeDigits = 0;
  for (uint32_t n = static_cast<uint32_t>(whole);;) {
    reversed[wholeDigits++] = static_cast<char>('0' + n % 10);
    n /= 10;
    if (n == 0) break;
  }
  while (wholeDigits > 0) buffer[c++] = reversed[--wholeDigits];
  buffer[c++] = '.';

  // The fraction fills the width: with c characters written, it is scaled by
  // 10^(width - c) and its digits are produced from the least significant up.
  int fractionDigits = kDisplayWidth - c;
  if (fractionDigits < 0) fractionDigits = 0;
  if (fractionDigits > kMaxFractionDigits) fractionDigits = kMaxFractionDigits;
  double m = (magnitude - whole) * kPowersOfTen[fractionDigits];
  for (int k = fractionDigits - 1; k >= 0; --k) {
    if (m > 0.0) {
      buffer[c + k] = static_cast<char>('0' + static_cast<int>(std::fmod(m, 10.0)));
      m /= 10.0;
    } else {
      buffer[c + k] = '0';
    }
  }
  c += fractionDigits;
  // A long negative integer part leaves no room for the point: the width cuts it.
  if (c > kDisplayWidth) c = kDisplayWidth;
  buffer[c] = '\0';
  std::memcpy(out, buffer, static_cast<size_t>(c) + 1);
  return text;
}

}  // namespace tarnwick::core
