#include "vst/float2string.h"

#include <cmath>
#include <cstdint>

namespace vst {

namespace {

// A 32-bit float's fraction times any of these is exact in double, so the
// digits below are the float's own decimals and not a rounding of them.
constexpr double kPowersOfTen[] = {1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6, 1e7};
constexpr int kMaxFractionDigits = 7;

// The integer part has to fit with its point in an ordinary limit of 8.
constexpr double kLargestWhole = 1e7;

void copyBounded(char* text, const char* source, VstInt32 maxLen) {
  vst_strncpy(text, source, maxLen > 0 ? static_cast<size_t>(maxLen) : 0);
}

}  // namespace

void float2string(float value, char* text, VstInt32 maxLen) {
  const double v = value;
  if (std::isnan(v)) return copyBounded(text, "nan", maxLen);
  if (std::isinf(v)) return copyBounded(text, v < 0.0 ? "-inf" : "inf", maxLen);

  char buffer[24];
  int c = 0;
  double magnitude = v;
  if (v < 0.0) {
    buffer[c++] = '-';
    magnitude = -v;
  }
  if (magnitude >= kLargestWhole) return copyBounded(text, v < 0.0 ? "-huge" : "huge", maxLen);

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

  // The fraction fills the limit: with c characters written, it is scaled by
  // 10^(maxLen - c) and its digits are produced from the least significant up.
  int fractionDigits = maxLen - c;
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
  buffer[c] = '\0';
  copyBounded(text, buffer, maxLen);
}

}  // namespace vst
