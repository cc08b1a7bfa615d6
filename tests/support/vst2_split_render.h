#pragma once
// The VST 2.4 render that the formats whose hosts send parameter changes
// inside a call (with the frame each falls at) are compared with: the same
// changes made between calls, the block split at their frames.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/render_digest.h"
#include "tests/support/vst2_host.h"

namespace tarnwick::testing {

// A change as the VST 2.4 host makes it: before the frame, between calls.
struct Vst2Change {
  int32_t frame;
  int32_t parameter;
  float value;
};

template <typename Sample>
void processVst2(const Instance& vst2, const render_digest::Input<Sample>& in,
                 std::vector<Sample>& left, std::vector<Sample>& right, size_t begin,
                 int32_t frames) {
  if constexpr (sizeof(Sample) == sizeof(float)) {
    vst2.process32(in.left, in.right, left, right, begin, frames);
  } else {
    vst2.process64(in.left, in.right, left, right, begin, frames);
  }
}

// Both channels of a render, left then right, each up to frames.
template <typename Sample>
std::vector<Sample> joinedChannels(std::vector<Sample> left, const std::vector<Sample>& right,
                                   size_t frames) {
  left.resize(frames);
  left.insert(left.end(), right.begin(), right.begin() + static_cast<std::ptrdiff_t>(frames));
  return left;
}

// A fresh instance from a freshly seeded generator at rate: a lead-in call,
// then callFrames split at the changes' frames (counted from the lead-in's
// end, in order), the changes made between the pieces. Empty if no instance
// was made.
template <typename Sample>
std::vector<Sample> renderVst2Split(float rate, size_t leadIn, int32_t callFrames,
                                    const std::vector<Vst2Change>& changes) {
  const render_digest::Input<Sample> in;
  std::vector<Sample> left(render_digest::kFrames), right(render_digest::kFrames);
  seedCLibraryGenerator(render_digest::kSeed);
  Instance vst2;
  if (!vst2) return {};
  vst2.dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
  vst2.dispatch(vst::effMainsChanged, 0, 1);
  processVst2(vst2, in, left, right, 0, static_cast<int32_t>(leadIn));
  int32_t done = 0;
  for (const Vst2Change& change : changes) {
    if (change.frame > done) {
      processVst2(vst2, in, left, right, leadIn + done, change.frame - done);
      done = change.frame;
    }
    vst2.setParameter(change.parameter, change.value);
  }
  processVst2(vst2, in, left, right, leadIn + done, callFrames - done);
  return joinedChannels(left, right, leadIn + callFrames);
}

// A fresh instance from a freshly seeded generator: 3000 frames at 44.1 kHz,
// suspended, set to 96 kHz, resumed, and 3000 frames more, on the 64-bit
// path; both channels joined. What a format that resets nothing on a new
// activation must give for the same. Empty if no instance was made.
inline constexpr size_t kRateChangeFrames = 3000;
inline std::vector<double> renderVst2AcrossARateChange() {
  const render_digest::Input<double> in;
  std::vector<double> left(render_digest::kFrames), right(render_digest::kFrames);
  seedCLibraryGenerator(render_digest::kSeed);
  Instance vst2;
  if (!vst2) return {};
  vst2.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  vst2.dispatch(vst::effMainsChanged, 0, 1);
  vst2.process64(in.left, in.right, left, right, 0, kRateChangeFrames);
  vst2.dispatch(vst::effMainsChanged, 0, 0);
  vst2.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 96000.0f);
  vst2.dispatch(vst::effMainsChanged, 0, 1);
  vst2.process64(in.left, in.right, left, right, kRateChangeFrames, kRateChangeFrames);
  return joinedChannels(left, right, 2 * kRateChangeFrames);
}

}  // namespace tarnwick::testing
