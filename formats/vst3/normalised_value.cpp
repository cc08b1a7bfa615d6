/*
 * Turns a host's number into the float to store: refuse, clamp, round.
 */
#include "normalised_value.h"

#include <cmath>

#include "dsp/fp_environment.h"

namespace tarnwick::vst3 {

std::optional<float> storedValue(double normalised) {
  if (!std::isfinite(normalised)) return std::nullopt;
  if (normalised < 0.0) normalised = 0.0;
  if (normalised > 1.0) normalised = 1.0;
  // Must precede the cast, which rounds by the thread's current mode.
  const dsp::ScopedIeeeDefaults roundToNearest;
  return static_cast<float>(normalised);
}

}  // namespace tarnwick::vst3
