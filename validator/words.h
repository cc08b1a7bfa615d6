#pragma once
// How the report words what the checks found, in every format.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::validator {

// A number for a report line, in six significant digits.
std::string number(double v);
// Where two byte blocks first differ, in words; "" if they are the same.
std::string firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
const char* bits(bool doublePrecision);
// "peak 0.5", and " (bound 1.00000012)" after it where there is a bound (> 0).
std::string peakText(double peak, double bound);
// "1 class", "2 classes": a count and its noun, plural where it is not one.
std::string counted(int64_t count, const std::string& one, const std::string& many);

// What the VST 2.4 checks say of a text with no terminator within its buffer
// of capacity units ("left the text unterminated within 256 bytes"); "" where
// it has one.
template <typename Unit>
std::string unterminated(const Unit* text, size_t capacity, const char* units = "bytes") {
  for (size_t i = 0; i < capacity; ++i)
    if (text[i] == 0) return {};
  return "left the text unterminated within " + std::to_string(capacity) + " " + units;
}

}  // namespace tarnwick::validator
