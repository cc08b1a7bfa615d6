#pragma once
// The peak and RMS level of each channel of IN and of OUT.

#include <vector>

#include "render/file_result.h"

namespace tarnwick::render {

class LevelMeter : public BlockObserver {
 public:
  void begin(int32_t sampleRate, int inputChannels, int outputChannels) override;
  void input(const double* interleaved, int64_t frames) override;
  void output(const double* interleaved, int64_t frames) override;
  // The levels over the frames seen, into inputLevels and outputLevels.
  void end(FileResult& result) override;

 private:
  struct Level {
    double peak = 0.0;
    double sumSquares = 0.0;
    bool notANumber = false;  // some sample was not a number
  };
  static void add(std::vector<Level>& channels, const double* interleaved, int64_t frames);
  static std::vector<ChannelLevel> levelsOf(const std::vector<Level>& channels, int64_t frames);

  std::vector<Level> input_, output_;
  int64_t frames_ = 0;        // of IN
  int64_t outputFrames_ = 0;  // of OUT, with any tail
};

}  // namespace tarnwick::render
