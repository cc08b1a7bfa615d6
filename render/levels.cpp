/*
 * Keeps a running peak and sum of squares for the channels of IN and of OUT. begin clears both
 * sets, input and output feed their blocks through add, and end divides by the frames counted for
 * that side, since OUT may run longer.
 */
#include "render/levels.h"

#include <cmath>

namespace tarnwick::render {

void LevelMeter::begin(int32_t, int inputChannels, int outputChannels) {
  input_.assign(static_cast<size_t>(inputChannels), Level{});
  output_.assign(static_cast<size_t>(outputChannels), Level{});
  frames_ = 0;
  outputFrames_ = 0;
}

void LevelMeter::add(std::vector<Level>& channels, const double* interleaved, int64_t frames) {
  const size_t stride = channels.size();
  const size_t samples = static_cast<size_t>(frames) * stride;
  for (size_t c = 0; c < stride; ++c) {
    Level& level = channels[c];
    for (size_t i = c; i < samples; i += stride) {
      const double v = interleaved[i];
      const double a = std::fabs(v);
      // A comparison with NaN is false, so a NaN sample reaches the second test, which it alone
      // passes.
      if (a > level.peak)
        level.peak = a;
      else if (v != v)
        level.notANumber = true;
      level.sumSquares += v * v;
    }
  }
}

void LevelMeter::input(const double* interleaved, int64_t frames) {
  add(input_, interleaved, frames);
  frames_ += frames;
}

void LevelMeter::output(const double* interleaved, int64_t frames) {
  add(output_, interleaved, frames);
  outputFrames_ += frames;
}

std::vector<ChannelLevel> LevelMeter::levelsOf(const std::vector<Level>& channels, int64_t frames) {
  std::vector<ChannelLevel> levels;
  // The second figure is a mean square, no root taken: 0.5 and -0.5 give 0.5 / 2 = 0.25.
  for (const Level& level : channels)
    levels.push_back({level.notANumber ? NAN : level.peak,
                      frames > 0 ? level.sumSquares / double(frames) : 0.0});
  return levels;
}

void LevelMeter::end(FileResult& result) {
  result.inputLevels = levelsOf(input_, frames_);
  result.outputLevels = levelsOf(output_, outputFrames_);
}

}  // namespace tarnwick::render
