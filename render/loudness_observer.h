#pragma once
// The loudness and peaks of IN and of OUT (analysis::LoudnessMeter), and
// whether OUT meets the loudness targets the render was given.

#include <optional>

#include "analysis/loudness_meter.h"
#include "analysis/loudness_targets.h"
#include "render/file_result.h"

namespace tarnwick::render {

class LoudnessObserver : public BlockObserver {
 public:
  explicit LoudnessObserver(const analysis::LoudnessTargets& targets) : targets_(targets) {}
  // A rate or channel count the meter does not take leaves the file
  // unmeasured, with a note that says why; the render goes on.
  void begin(int32_t sampleRate, int inputChannels, int outputChannels) override;
  void input(const double* interleaved, int64_t frames) override;
  void output(const double* interleaved, int64_t frames) override;
  // The figures into inputLoudness and outputLoudness, OUT's checked against
  // the targets into targetChecks.
  void end(FileResult& result) override;

 private:
  analysis::LoudnessTargets targets_;
  std::optional<analysis::LoudnessMeter> input_, output_;
  std::string unmeasured_;  // why there are no meters
};

}  // namespace tarnwick::render
