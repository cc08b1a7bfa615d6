#pragma once
// What the user asks of a run, as every format's checks see it.

#include <cstdint>

namespace tarnwick::validator {

struct Settings {
  uint64_t seed = 0;
  bool quick = false;    // fewer rates, block sizes, instances and iterations
  double maxOutput = 0;  // 0: output need only be finite, but for our own plug-in's bound
};

// Output below this is "tiny": -80 dBFS.
inline constexpr double kTinyLevel = 1e-4;

}  // namespace tarnwick::validator
