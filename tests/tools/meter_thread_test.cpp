// The loudness observer with its meters on a thread of their own: the same
// figures, to the bit, as on the rendering thread, however the blocks come,
// and no hang when a render stops before its end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "render/loudness_observer.h"

namespace tarnwick::testing {
namespace {

using analysis::LoudnessFigures;

// Interleaved noise under a slow swell, so that the loudness range is no 0.
std::vector<double> swellingNoise(int channels, int64_t frames, uint32_t seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> gauss(0.0, 0.1);
  std::vector<double> v(static_cast<size_t>(frames * channels));
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = gauss(generator) * (1.0 + 0.9 * std::sin(double(i / size_t(channels)) * 2e-5));
  return v;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameBits(const std::optional<double>& a, const std::optional<double>& b) {
  return a ? b && sameBits(*a, *b) : !b;
}

void expectSameFigures(const LoudnessFigures& a, const LoudnessFigures& b) {
  // The Windows builds measure the peaks alone.
  if (a.loudnessMeasured) {
    ASSERT_TRUE(a.integratedLufs && a.loudnessRangeLu);
  }
  EXPECT_EQ(a.loudnessMeasured, b.loudnessMeasured);
  EXPECT_TRUE(sameBits(a.integratedLufs, b.integratedLufs));
  EXPECT_TRUE(sameBits(a.loudnessRangeLu, b.loudnessRangeLu));
  EXPECT_TRUE(sameBits(a.samplePeakDbfs, b.samplePeakDbfs));
  EXPECT_TRUE(sameBits(a.truePeakDbtp, b.truePeakDbtp));
  EXPECT_EQ(a.frames, b.frames);
}

render::FileResult observe(bool onSecondThread, int outChannels, int64_t block,
                           const std::vector<double>& in, const std::vector<double>& out) {
  render::LoudnessObserver observer({}, onSecondThread);
  observer.begin(48000, 2, outChannels);
  const auto frames = static_cast<int64_t>(in.size() / 2);
  for (int64_t done = 0; done < frames; done += block) {
    const int64_t n = std::min(block, frames - done);
    observer.input(in.data() + done * 2, n);
    observer.output(out.data() + done * outChannels, n);
  }
  render::FileResult result;
  observer.end(result);
  return result;
}

TEST(MeterThreadTest, GivesTheFiguresOfTheRenderingThread) {
  constexpr int64_t kFrames = 48000 * 5;  // the ring wraps many times
  const std::vector<double> in = swellingNoise(2, kFrames, 1);
  // Blocks within a piece of the ring and across several; a mono OUT.
  for (const int outChannels : {2, 1}) {
    const std::vector<double> out = swellingNoise(outChannels, kFrames, 2);
    for (const int64_t block : {512, 3000}) {
      SCOPED_TRACE(std::to_string(outChannels) + " channels out, block " + std::to_string(block));
      const render::FileResult here = observe(false, outChannels, block, in, out);
      const render::FileResult there = observe(true, outChannels, block, in, out);
      ASSERT_TRUE(here.inputLoudness && there.inputLoudness && here.outputLoudness &&
                  there.outputLoudness);
      expectSameFigures(*here.inputLoudness, *there.inputLoudness);
      expectSameFigures(*here.outputLoudness, *there.outputLoudness);
    }
  }
}

// A render that fails stops its observer without end(): the thread ends too.
TEST(MeterThreadTest, EndsWithARenderStoppedMidway) {
  const std::vector<double> in = swellingNoise(2, 48000, 3);
  for (int round = 0; round < 20; ++round) {
    render::LoudnessObserver observer({}, true);
    observer.begin(48000, 2, 2);
    observer.input(in.data(), 24000);
    observer.output(in.data(), 24000);
  }
  // A rate the meter does not take starts no thread and says why.
  render::LoudnessObserver unmeasured({}, true);
  unmeasured.begin(4000, 2, 2);
  unmeasured.input(in.data(), 100);
  render::FileResult result;
  unmeasured.end(result);
  EXPECT_FALSE(result.inputLoudness);
  ASSERT_EQ(result.messages.size(), 1u);
}

}  // namespace
}  // namespace tarnwick::testing
