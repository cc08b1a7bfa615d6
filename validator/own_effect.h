#pragma once
// What our own effect promises in every format, from its core.

namespace tarnwick::validator::own {

// The output is limited to -1 to 1; the 32-bit dither may carry a value one
// float step beyond.
double outputBound();

}  // namespace tarnwick::validator::own
