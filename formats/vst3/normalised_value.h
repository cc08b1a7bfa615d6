#pragma once
// Parameter values cross this interface as normalised doubles from 0 to 1;
// the effect's values are floats over the same range, so a value is the same
// number in both (plain and normalised agree).

#include <optional>

namespace tarnwick::vst3 {

// The float the effect stores for a normalised value from a host: held to 0
// to 1 (the interface's range, which a float holds whole), then rounded to
// the nearest float whatever rounding the calling thread is set to. Not a
// number and the infinities name no value.
std::optional<float> storedValue(double normalised);

}  // namespace tarnwick::vst3
