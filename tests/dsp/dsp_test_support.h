#pragma once
// Shared fixtures of the processor tests: pinned noise draws and a test signal.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/processor.h"
#include "tests/support/processor_run.h"
#include "tests/support/random_source.h"
#include "tests/support/stereo_buffer.h"

namespace tarnwick::testing {

inline dsp::Processor makeProcessor(std::vector<int> draws = {12345, 678}) {
  ScriptedRandom::reset(std::move(draws));
  return dsp::Processor(&ScriptedRandom::next);
}

inline dsp::ParameterValues allParams(float v) {
  dsp::ParameterValues p;
  p.fill(v);
  return p;
}

inline bool sameState(const dsp::ProcessorState& a, const dsp::ProcessorState& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// A test signal with transients: decaying bursts of two partials over a little
// broadband noise, different on each channel.
template <typename Sample>
StereoBuffer<Sample> burstSignal(size_t frames, double rate, double level = 0.8) {
  StereoBuffer<Sample> b(frames);
  uint32_t noise = 22222;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double phase = static_cast<double>(i % 11025) / rate;
    const double decay = level * std::exp(-phase * 18.0);
    noise = noise * 1664525u + 1013904223u;
    const double hiss = (static_cast<double>(noise >> 8) / 8388608.0 - 1.0) * 0.01;
    b.left[i] = static_cast<Sample>(decay * std::sin(2 * 3.14159265358979 * 220 * t) + hiss);
    b.right[i] = static_cast<Sample>(decay * std::sin(2 * 3.14159265358979 * 1375 * t) - hiss);
  }
  return b;
}

}  // namespace tarnwick::testing
