#pragma once
// Levels in dBFS as the whole tool gives them, in its lines, its documents,
// its tables and its pictures. A peak is 20 log10 of the largest magnitude;
// an RMS level is measured against the RMS of a full-scale sine, so that a
// full-scale sine is 0 dBFS and a sine's RMS level is its peak's (the
// convention of digital audio's meters, AES17's).

#include <cmath>

namespace tarnwick::analysis {

// The level of a peak magnitude; minus infinity for 0, NaN for NaN.
inline double peakDbfs(double magnitude) {
  return magnitude > 0.0 ? 20.0 * std::log10(magnitude) : magnitude == 0.0 ? -INFINITY : NAN;
}

// The RMS level of a signal whose mean square is meanSquare: 10 log10(2 ms);
// minus infinity for silence, NaN for NaN.
inline double rmsDbfs(double meanSquare) {
  return meanSquare > 0.0    ? 10.0 * std::log10(2.0 * meanSquare)
         : meanSquare == 0.0 ? -INFINITY
                             : NAN;
}

// The peak of a sine whose RMS level (and so its peak level) is dbfs.
inline double sineAmplitude(double dbfs) { return std::pow(10.0, dbfs / 20.0); }

}  // namespace tarnwick::analysis
