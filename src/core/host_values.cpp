/*
 * Turns host doubles into floats, rejecting unusable ones before a narrowing done under
 * round-to-nearest.
 */
#include "core/host_values.h"

#include <cfloat>
#include <cmath>

#include "dsp/fp_environment.h"

namespace tarnwick::core {

std::optional<float> parameterValueFromHost(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  if (value < 0.0) value = 0.0;
  if (value > 1.0) value = 1.0;
  const dsp::ScopedIeeeDefaults roundToNearest;
  return static_cast<float>(value);
}

std::optional<float> sampleRateFromHost(double rate) {
  if (!(rate > 0.0 && rate <= FLT_MAX)) return std::nullopt;
  const dsp::ScopedIeeeDefaults roundToNearest;
  const float stored = static_cast<float>(rate);
  // A tiny positive rate such as 1e-60 rounds to 0.0f, so the result is tested again.
  if (!(stored > 0.0f)) return std::nullopt;
  return stored;
}

}  // namespace tarnwick::core
