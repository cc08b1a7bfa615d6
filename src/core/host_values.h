#pragma once
// Numbers that hosts hand over as doubles while the effect keeps floats: a
// parameter value and the sample rate. Every format that receives doubles
// turns them into the effect's floats here, so that the same double gives
// the same float through every format.

#include <optional>

namespace tarnwick::core {

// The float stored for a parameter value a host sends: held to 0 to 1 (a
// float holds that range whole), then rounded to the nearest float whatever
// rounding the calling thread is set to. Not a number and the infinities
// name no value.
std::optional<float> parameterValueFromHost(double value);

// The processor takes the rate as a float: the nearest one to a rate that is
// a positive number a float can hold; nothing for any other rate (zero,
// negative, not a number, too large, or below the smallest float).
std::optional<float> sampleRateFromHost(double rate);

}  // namespace tarnwick::core
