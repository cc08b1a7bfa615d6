/*
 * Compares two renders channel by channel and words the first difference, and joins pieces of
 * output into one. Channels are taken in order, so a differing sample in channel 0 is reported
 * before a wrong length in channel 1.
 */
#include "validator/output_comparison.h"

#include <cmath>
#include <cstring>

#include "validator/words.h"

namespace tarnwick::validator {
namespace {

bool differ(double a, double b) {
  // Compares bits rather than values, so 0.0 and -0.0 differ although == calls them equal.
  return std::isfinite(a) && std::isfinite(b) && std::memcmp(&a, &b, sizeof a) != 0;
}

}  // namespace

std::string firstOutputDifference(const Output& a, const Output& b) {
  if (a.size() != b.size())
    return std::to_string(a.size()) + " against " + std::to_string(b.size()) + " channels";
  for (size_t c = 0; c < a.size(); ++c) {
    if (a[c].size() != b[c].size()) return "the lengths of channel " + std::to_string(c);
    for (size_t i = 0; i < a[c].size(); ++i)
      if (differ(a[c][i], b[c][i]))
        return "channel " + std::to_string(c) + " from frame " + std::to_string(i) + " (" +
               number(a[c][i]) + " against " + number(b[c][i]) + ")";
  }
  return {};
}

void append(Output& to, const Output& piece) {
  if (to.size() < piece.size()) to.resize(piece.size());
  for (size_t c = 0; c < piece.size(); ++c)
    to[c].insert(to[c].end(), piece[c].begin(), piece[c].end());
}

}  // namespace tarnwick::validator
