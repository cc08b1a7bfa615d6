/*
 * Turns numbers, counts and byte comparisons into the report's phrases, keeping no state between
 * calls.
 */
#include "validator/words.h"

#include <cstdio>

#include "platform/decimal_text.h"

namespace tarnwick::validator {

std::string number(double v) { return platform::generalText(v, 6); }

std::string firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Sizes go first, as the loop below indexes both blocks by the length of a.
  if (a.size() != b.size())
    return "sizes differ: " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
           " bytes";
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return "bytes differ from offset " + std::to_string(i);
  return {};
}

// The bound gets nine digits because 1.00000012 would read as 1 in the six of number().
std::string peakText(double peak, double bound) {
  return "peak " + number(peak) +
         (bound > 0 ? " (bound " + platform::generalText(bound, 9) + ")" : "");
}

const char* bits(bool doublePrecision) { return doublePrecision ? "64-bit" : "32-bit"; }

std::string counted(int64_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace tarnwick::validator
