#pragma once
// Levels as the pictures and their tables give them: RMS in dBFS, where a
// full-scale sine (peak 1) is 0 dBFS, so that a sine's level is its peak's.

#include <cmath>

namespace tarnwick::pictures {

// The level of a signal whose mean square is meanSquare; -inf for silence.
inline double levelDbfs(double meanSquare) { return 10.0 * std::log10(2.0 * meanSquare); }

// The peak of a sine at that level.
inline double sineAmplitude(double dbfs) { return std::pow(10.0, dbfs / 20.0); }

}  // namespace tarnwick::pictures
