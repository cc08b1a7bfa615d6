#pragma once
// How the report words what the checks found, in every format.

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

}  // namespace tarnwick::validator
