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

}  // namespace tarnwick::validator
