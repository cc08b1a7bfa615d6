#pragma once
// Shared fixtures of the processor tests: pinned noise draws and block drivers.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/processor.h"

namespace tarnwick::dsp::testing {

// A RandomSource that replays a script, then counts up from 1.
struct ScriptedRandom {
  static inline std::vector<int> script;
  static inline size_t calls = 0;
  static void reset(std::vector<int> values) {
    script = std::move(values);
    calls = 0;
  }
  static int next() {
    const size_t i = calls++;
    return i < script.size() ? script[i] : static_cast<int>(i + 1);
  }
};

inline Processor makeProcessor(std::vector<int> draws = {12345, 678}) {
  ScriptedRandom::reset(std::move(draws));
  return Processor(&ScriptedRandom::next);
}

inline ParameterValues allParams(float v) {
  ParameterValues p;
  p.fill(v);
  return p;
}

template <typename Sample>
struct StereoBuffer {
  std::vector<Sample> left, right;
  explicit StereoBuffer(size_t frames = 0) : left(frames), right(frames) {}
  size_t frames() const { return left.size(); }
};

// Processes frames [begin, begin + count) of `in` into the same frames of `out`.
template <typename Sample>
void processRange(Processor& p, const StereoBuffer<Sample>& in, StereoBuffer<Sample>& out,
                  size_t begin, int32_t count, float rate, const ParameterValues& params) {
  const Sample* inputs[2] = {in.left.data() + begin, in.right.data() + begin};
  Sample* outputs[2] = {out.left.data() + begin, out.right.data() + begin};
  if constexpr (sizeof(Sample) == sizeof(float)) {
    p.processReplacing(inputs, outputs, count, rate, params);
  } else {
    p.processDoubleReplacing(inputs, outputs, count, rate, params);
  }
}

template <typename Sample>
StereoBuffer<Sample> processWhole(Processor& p, const StereoBuffer<Sample>& in, float rate,
                                  const ParameterValues& params) {
  StereoBuffer<Sample> out(in.frames());
  processRange(p, in, out, 0, static_cast<int32_t>(in.frames()), rate, params);
  return out;
}

template <typename Sample>
bool sameBytes(const StereoBuffer<Sample>& a, const StereoBuffer<Sample>& b) {
  return a.frames() == b.frames() &&
         std::memcmp(a.left.data(), b.left.data(), a.frames() * sizeof(Sample)) == 0 &&
         std::memcmp(a.right.data(), b.right.data(), a.frames() * sizeof(Sample)) == 0;
}

inline bool sameState(const ProcessorState& a, const ProcessorState& b) {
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

}  // namespace tarnwick::dsp::testing
