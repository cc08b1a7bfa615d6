#pragma once

// The texts of the test fixtures' one parameter, a linear gain from 0 to 1,
// shared by the fixtures of every format so that they read and show it alike:
// "%.4f" without the C library's locale (hosts may have set one with a
// decimal comma), read back from a decimal number in that range.

#include <cmath>
#include <cstddef>

namespace tarnwick::tests {

constexpr std::size_t kGainTextSize = 7;  // "0.5000" and its terminator

// The gain shown as "d.dddd", the gain held to 0 to 1 by the caller.
inline void formatGainText(double gain, char (&ascii)[kGainTextSize]) {
  const long units = std::lround(gain * 10000.0);
  ascii[0] = static_cast<char>('0' + units / 10000);
  ascii[1] = '.';
  long rest = units % 10000;
  for (int i = 5; i >= 2; --i, rest /= 10) ascii[i] = static_cast<char>('0' + rest % 10);
  ascii[6] = '\0';
}

// A decimal number (digits, at most one point, up to 15 digits) from 0 to 1,
// in text of at most capacity units (terminated within them). The digits
// read as a whole number over a power of ten, both exact in a double, so the
// division rounds once and the text shown for the result is the text read.
template <typename Unit>
bool parseGainText(const Unit* text, std::size_t capacity, double& gain) {
  double digits = 0.0, scale = 1.0;
  int count = 0;
  bool point = false;
  std::size_t i = 0;
  for (; i < capacity && text[i] != 0; ++i) {
    if (text[i] == '.' && !point) {
      point = true;
    } else if (text[i] >= '0' && text[i] <= '9' && count < 15) {
      digits = digits * 10.0 + (text[i] - '0');
      if (point) scale *= 10.0;
      ++count;
    } else {
      return false;
    }
  }
  if (i == capacity || count == 0) return false;
  const double value = digits / scale;
  if (value > 1.0) return false;
  gain = value;
  return true;
}

}  // namespace tarnwick::tests
