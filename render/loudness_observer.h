#pragma once
// The loudness and peaks of IN and of OUT (analysis::LoudnessMeter), and
// whether OUT meets the loudness targets the render was given.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/loudness_meter.h"
#include "analysis/loudness_targets.h"
#include "render/file_result.h"

namespace tarnwick::render {

class LoudnessObserver : public BlockObserver {
 public:
  // onSecondThread: the meters run on a thread of their own, which takes the
  // blocks from a ring the rendering thread copies them into without waiting
  // (unless the ring is full); worth it only where that thread has a core to
  // itself. The figures are the same bits either way.
  explicit LoudnessObserver(const analysis::LoudnessTargets& targets, bool onSecondThread = false);
  ~LoudnessObserver() override;
  LoudnessObserver(const LoudnessObserver&) = delete;
  LoudnessObserver& operator=(const LoudnessObserver&) = delete;
  // A rate or channel count the meter does not take leaves the file
  // unmeasured, with a note that says why; the render goes on.
  void begin(int32_t sampleRate, int inputChannels, int outputChannels) override;
  void input(const double* interleaved, int64_t frames) override;
  void output(const double* interleaved, int64_t frames) override;
  // The figures into inputLoudness and outputLoudness, OUT's checked against
  // the targets into targetChecks.
  void end(FileResult& result) override;

 private:
  // The blocks on their way to the meters' thread: slot n of the ring holds
  // the nth piece (of at most kSlotFrames) of IN or OUT.
  static constexpr int64_t kSlotFrames = 1024;
  static constexpr uint32_t kSlots = 32;
  struct Slot {
    bool output = false;
    int64_t frames = 0;
    std::vector<double> samples;
  };
  void pass(bool output, const double* interleaved, int64_t frames);
  void drain();
  void stopThread();

  analysis::LoudnessTargets targets_;
  bool onSecondThread_;
  std::optional<analysis::LoudnessMeter> input_, output_;
  std::string unmeasured_;  // why there are no meters
  int inputChannels_ = 0, outputChannels_ = 0;
  std::unique_ptr<std::array<Slot, kSlots>> ring_;
  // Pieces put in and taken out so far (wrapping; kSlots divides 2^32).
  std::atomic<uint32_t> written_{0}, taken_{0};
  std::atomic<bool> ended_{false};
  std::thread meters_;
};

}  // namespace tarnwick::render
