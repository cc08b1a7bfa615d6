#pragma once
// The test signals of the meter's tests, interleaved as the meter takes
// them, and a measurement of one in blocks as a stream brings them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "analysis/loudness_meter.h"

namespace tarnwick::testing {

struct Signal {
  int channels = 2;
  int32_t sampleRate = 48000;
  std::vector<double> samples;  // interleaved
  int64_t frames() const { return static_cast<int64_t>(samples.size()) / channels; }
};

inline constexpr double kPi = 3.14159265358979323846;

inline double linearOf(double dbfs) { return std::pow(10.0, dbfs / 20.0); }

// A sine of the given peak level in every channel, faded in and out over
// fadeSeconds (raised cosine) where that is not 0, so that no step rings.
inline Signal sine(int32_t sampleRate, int channels, double seconds, double frequency, double dbfs,
                   double phase = 0.0, double fadeSeconds = 0.0) {
  Signal s{channels, sampleRate, {}};
  const int64_t frames = std::llround(seconds * sampleRate);
  const double fadeFrames = fadeSeconds * sampleRate;
  s.samples.reserve(static_cast<size_t>(frames * channels));
  for (int64_t n = 0; n < frames; ++n) {
    double gain = linearOf(dbfs);
    if (fadeFrames > 0) {
      const double edge = std::min(1.0, double(std::min(n, frames - 1 - n)) / fadeFrames);
      gain *= 0.5 - 0.5 * std::cos(kPi * edge);
    }
    const double v = gain * std::sin(2.0 * kPi * frequency * double(n) / sampleRate + phase);
    for (int c = 0; c < channels; ++c) s.samples.push_back(v);
  }
  return s;
}

// Gaussian noise of the given RMS level, a different draw in each channel;
// rmsDbfs is 20 log10 of the RMS here, 3.01 dB under the level the tool
// gives it (analysis/decibels.h).
inline Signal noise(int32_t sampleRate, int channels, double seconds, double rmsDbfs,
                    uint32_t seed = 1) {
  Signal s{channels, sampleRate, {}};
  std::mt19937 generator(seed);
  std::normal_distribution<double> gauss(0.0, linearOf(rmsDbfs));
  s.samples.resize(static_cast<size_t>(std::llround(seconds * sampleRate) * channels));
  for (double& v : s.samples) v = gauss(generator);
  return s;
}

// Pink noise (3 dB less power an octave up, the loudness meters' test
// noise) of the given RMS level, a different draw in each channel: white
// noise through a sum of one-pole filters.
inline Signal pinkNoise(int32_t sampleRate, int channels, double seconds, double rmsDbfs,
                        uint32_t seed = 1) {
  Signal s = noise(sampleRate, channels, seconds, 0.0, seed);
  for (int c = 0; c < channels; ++c) {
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (size_t i = size_t(c); i < s.samples.size(); i += size_t(channels)) {
      const double white = s.samples[i];
      b0 = 0.99765 * b0 + white * 0.0990460;
      b1 = 0.96300 * b1 + white * 0.2965164;
      b2 = 0.57000 * b2 + white * 1.0526913;
      s.samples[i] = b0 + b1 + b2 + white * 0.1848;
    }
  }
  double sum = 0.0;
  for (const double v : s.samples) sum += v * v;
  const double gain = linearOf(rmsDbfs) / std::sqrt(sum / double(s.samples.size()));
  for (double& v : s.samples) v *= gain;
  return s;
}

inline Signal joined(Signal first, const Signal& second) {
  first.samples.insert(first.samples.end(), second.samples.begin(), second.samples.end());
  return first;
}

// The samples as a 32-bit float file holds them.
inline Signal asFloat32(Signal s) {
  for (double& v : s.samples) v = static_cast<float>(v);
  return s;
}

inline analysis::LoudnessFigures measure(const Signal& s, int64_t blockFrames = 4096) {
  analysis::LoudnessMeter meter(s.channels, s.sampleRate);
  for (int64_t done = 0; done < s.frames(); done += blockFrames) {
    meter.add(s.samples.data() + done * s.channels, std::min(blockFrames, s.frames() - done));
  }
  return meter.figures();
}

}  // namespace tarnwick::testing
