#include "core/display_text.h"

#include <array>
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

// A float from 0 up to (not including) 1 as the exact binary fraction it is:
// every such float times 2^149 (the smallest subnormal is 2^-149) is a whole
// number below 2^149. Held in five 32-bit limbs, lowest first, which leave
// room above bit 149 for the digit a multiplication by ten carries out, so
// its decimals come out one at a time, exactly.
class ExactFraction {
 public:
  explicit ExactFraction(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t exponent = bits >> 23;  // the sign is clear: value is in [0, 1)
    uint32_t significand = bits & 0x7FFFFFu;
    int shift = 0;  // value * 2^149 = significand * 2^shift
    if (exponent != 0) {
      significand |= 0x800000u;
      shift = static_cast<int>(exponent) - 1;
    }
    const uint64_t wide = static_cast<uint64_t>(significand) << (shift % 32);
    limbs_[shift / 32] = static_cast<uint32_t>(wide);
    if (shift / 32 + 1 < kLimbs) limbs_[shift / 32 + 1] = static_cast<uint32_t>(wide >> 32);
  }

  // The next decimal digit, which the fraction then drops.
  int nextDigit() {
    uint64_t carry = 0;
    for (uint32_t& limb : limbs_) {
      const uint64_t product = static_cast<uint64_t>(limb) * 10u + carry;
      limb = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    constexpr int kTopShift = kFractionBits - 32 * (kLimbs - 1);
    const int digit = static_cast<int>(limbs_[kLimbs - 1] >> kTopShift);
    limbs_[kLimbs - 1] &= (1u << kTopShift) - 1u;
    return digit;
  }

  bool isZero() const {
    for (uint32_t limb : limbs_) {
      if (limb != 0) return false;
    }
    return true;
  }

 private:
  static constexpr int kFractionBits = 149;
  static constexpr int kLimbs = 5;
  std::array<uint32_t, kLimbs> limbs_{};
};

// Below, equal to or above 0.<digits>, for a float from 0 up to 1: the
// float's decimals against the text's, first difference deciding.
int compareWithDecimal(float value, std::string_view digits) {
  ExactFraction fraction(value);
  for (const char c : digits) {
    const int digit = fraction.nextDigit();
    if (digit != c - '0') return digit < c - '0' ? -1 : 1;
  }
  return fraction.isZero() ? 0 : 1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<float> parseDisplayText(std::string_view text) {
  text = trimmed(text);
  const size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  for (std::string_view part : {whole, fraction}) {
    for (const char c : part) {
      if (!isDigit(c)) return std::nullopt;
    }
  }
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  if (!whole.empty()) {
    // 1 is the one whole number in range, and nothing above it is.
    if (whole == "1" && fraction.empty()) return 1.0f;
    return std::nullopt;
  }

  // The smallest float at or above 0.<fraction>: non-negative floats are
  // ordered as their bit patterns are, and 1.0 is at or above every such
  // decimal, so a search over the patterns up to 1.0's finds it.
  constexpr uint32_t kOneBits = 0x3F800000u;
  uint32_t low = 0;
  uint32_t high = kOneBits;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    float candidate;
    std::memcpy(&candidate, &middle, sizeof candidate);
    if (compareWithDecimal(candidate, fraction) >= 0) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  float value;
  std::memcpy(&value, &low, sizeof value);
  return value;
}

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
