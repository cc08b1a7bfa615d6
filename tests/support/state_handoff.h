#pragma once
// Whether the blocks a plug-in processes while another thread loads states
// each saw one whole state. The loading thread alternates two states, A and
// B, whose values all differ; every block of the plug-in's output must be
// the processor core's output for A or for B from the state the block began
// in. A block that read some values of one state and some of the other
// matches neither. Where a short block gives the same bytes under both, both
// resulting processor states are followed until later blocks tell them apart.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dsp/processor.h"
#include "tests/support/processor_run.h"
#include "tests/support/stereo_buffer.h"

namespace tarnwick::testing {

inline constexpr float kStateValuesA = 0.25f;
inline constexpr float kStateValuesB = 0.75f;

// The 40-byte state block of ten equal values.
inline std::vector<unsigned char> uniformStateBlock(float value) {
  std::vector<unsigned char> bytes(4 * dsp::kParameterCount);
  for (int i = 0; i < dsp::kParameterCount; ++i) std::memcpy(bytes.data() + 4 * i, &value, 4);
  return bytes;
}

class WholeStateChecker {
 public:
  // reference: a processor that drew the same noise states as the plug-in.
  WholeStateChecker(const dsp::Processor& reference, float sampleRate)
      : rate_(sampleRate), candidates_{reference} {}

  // Checks one block the plug-in turned in into out; false, with the reason
  // in failure(), when no whole state explains it.
  bool check(const StereoBuffer<float>& in, const StereoBuffer<float>& out, int32_t frames) {
    ++blocks_;
    StereoBuffer<float> ref(in.frames());
    const size_t bytes = static_cast<size_t>(frames) * sizeof(float);
    std::vector<dsp::Processor> survivors;
    bool explains[2] = {false, false};
    for (const dsp::Processor& state : candidates_) {
      for (int which = 0; which < 2; ++which) {
        dsp::Processor trial = state;
        dsp::ParameterValues values;
        values.fill(which == 0 ? kStateValuesA : kStateValuesB);
        processRange(trial, in, ref, 0, frames, rate_, values);
        if (std::memcmp(out.left.data(), ref.left.data(), bytes) == 0 &&
            std::memcmp(out.right.data(), ref.right.data(), bytes) == 0) {
          explains[which] = true;
          if (survivors.size() < kMaxCandidates) survivors.push_back(trial);
        }
      }
    }
    if (survivors.empty()) {
      failure_ = "block " + std::to_string(blocks_) + ": the output of neither whole state";
      return false;
    }
    if (explains[0] != explains[1]) ++seen_[explains[0] ? 0 : 1];
    candidates_ = std::move(survivors);
    return true;
  }

  const std::string& failure() const { return failure_; }
  long blocks() const { return blocks_; }
  // Blocks only A, or only B, explains: both above 0 shows the loads really
  // fell between blocks.
  long seen(int which) const { return seen_[which]; }

 private:
  static constexpr size_t kMaxCandidates = 16;
  float rate_;
  std::vector<dsp::Processor> candidates_;
  std::string failure_;
  long blocks_ = 0;
  long seen_[2] = {0, 0};
};

// A block's input: a deterministic sweep of levels.
inline void fillHandoffInput(StereoBuffer<float>& in, uint32_t& state) {
  for (size_t i = 0; i < in.frames(); ++i) {
    state = state * 1664525u + 1013904223u;
    const float unit = static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
    in.left[i] = unit * 1.6f - 0.8f;
    in.right[i] = 0.8f - unit * 1.2f;
  }
}

// Processes blocks of 64 frames on this thread through process(in, out,
// frames) while another thread calls load(false) and load(true), for A and
// B, in turn, and checks each block. The plug-in must have loaded A, and
// reference must have drawn the same noise states; the first block is
// processed before the loads begin.
template <typename Load, typename Process>
void expectBlocksSeeWholeStates(dsp::Processor reference, float sampleRate, Load&& load,
                                Process&& process) {
  constexpr int32_t kFrames = 64;
  WholeStateChecker checker(reference, sampleRate);
  StereoBuffer<float> in(kFrames), out(kFrames);
  uint32_t signal = 0x9E3779B9u;
  fillHandoffInput(in, signal);
  process(in, out, kFrames);
  ASSERT_TRUE(checker.check(in, out, kFrames)) << checker.failure();
  std::atomic<bool> stop{false};
  std::thread loader([&] {
    for (long n = 0; !stop.load(std::memory_order_relaxed); ++n) load(n % 2 == 1);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  bool ok = true;
  while (ok && (std::chrono::steady_clock::now() < deadline || checker.blocks() < 300) &&
         checker.blocks() < 20000) {
    fillHandoffInput(in, signal);
    process(in, out, kFrames);
    ok = checker.check(in, out, kFrames);
  }
  stop = true;
  loader.join();
  EXPECT_TRUE(ok) << checker.failure();
  EXPECT_GT(checker.seen(0), 0) << checker.blocks() << " blocks";
  EXPECT_GT(checker.seen(1), 0) << checker.blocks() << " blocks";
}

}  // namespace tarnwick::testing
