#pragma once
// Outputs compared bit for bit, in every format: what two renders that
// should agree gave, channel by channel.

#include <string>
#include <vector>

namespace tarnwick::validator {

using Output = std::vector<std::vector<double>>;

// Where two outputs first differ, in words; "" if they do not. A sample that
// is not a finite number in either is left out: what the values are is the
// output check's to judge.
std::string firstOutputDifference(const Output& a, const Output& b);
inline bool sameBits(const Output& a, const Output& b) {
  return firstOutputDifference(a, b).empty();
}
// Adds piece's frames to the end of to's channels.
void append(Output& to, const Output& piece);

}  // namespace tarnwick::validator
