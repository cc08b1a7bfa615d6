// Processing through the record's entries: the same bytes as the processor
// core alone, continuity across suspend and resume, and a fixed 64-bit render
// whose bytes every build must reproduce.

#include <gtest/gtest.h>

#include <vector>

#include "dsp/processor.h"
#include "golden_render.h"
#include "tests/support/processor_run.h"
#include "tests/support/render_digest.h"
#include "tests/support/stereo_buffer.h"
#include "tests/support/vst2_host.h"

namespace tarnwick::testing {
namespace {

using namespace vst;

// A deterministic stereo signal built from integer arithmetic and one IEEE
// multiply per sample, so it is the same bits on every target, with runs of
// exact silence where the input guard draws on the noise states.
template <typename Sample>
StereoBuffer<Sample> testSignal(size_t frames, bool withSilence) {
  StereoBuffer<Sample> signal(frames);
  uint32_t state = 0x2545F491u;
  for (size_t i = 0; i < frames; ++i) {
    for (Sample* out : {&signal.left[i], &signal.right[i]}) {
      state = state * 1664525u + 1013904223u;
      const double unit = static_cast<double>(state >> 8) * (1.0 / 16777216.0);  // [0, 1)
      const double ramp = static_cast<double>((i % 4096) + 256) * (1.0 / 4352.0);
      double v = (unit * 1.8 - 0.9) * ramp;
      // Away from zero: no sample falls under the guard's threshold.
      if (v > -0.001 && v < 0.001) v = v < 0.0 ? -0.001 : 0.001;
      *out = static_cast<Sample>(v);
    }
    if (withSilence && (i / 700) % 3 == 1) signal.left[i] = signal.right[i] = 0;
  }
  return signal;
}

const int32_t kBlockSizes[] = {512, 1, 0, 300, 1024, 77, 0, 2048, 13};

class ProcessingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PluginModule::get().loaded()) << PluginModule::get().loadError();
    TestHost::reset();
  }
};

// Drives the plug-in and the core side by side over the same blocks, with
// parameter and sample-rate changes between them and both precisions mixed.
TEST_F(ProcessingTest, RecordEntriesGiveTheProcessorCoresBytes) {
  const unsigned kSeed = 20240611;
  seedCLibraryGenerator(kSeed);
  Instance instance;
  ASSERT_TRUE(instance);
  seedCLibraryGenerator(kSeed);
  dsp::Processor reference(&drawFromCLibrary);

  const size_t frames = 8192;
  const StereoBuffer<float> in32 = testSignal<float>(frames, true);
  const StereoBuffer<double> in64 = testSignal<double>(frames, true);
  StereoBuffer<float> plug32(frames), ref32(frames);
  StereoBuffer<double> plug64(frames), ref64(frames);

  dsp::ParameterValues params;
  params.fill(0.5f);
  float rate = 44100.0f;
  size_t begin = 0;
  int block = 0;
  for (int32_t size : kBlockSizes) {
    if (block == 2) rate = 96000.0f;
    if (block == 4) rate = 48000.0f;
    instance.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    for (int p = 0; p < 10; ++p) {
      params[p] = static_cast<float>((p * 7 + block * 3) % 11) / 10.0f;
      instance.setParameter(p, params[p]);
    }
    if (block % 2 == 0) {
      instance.process32(in32.left, in32.right, plug32.left, plug32.right, begin, size);
      processRange(reference, in32, ref32, begin, size, rate, params);
    } else {
      instance.process64(in64.left, in64.right, plug64.left, plug64.right, begin, size);
      processRange(reference, in64, ref64, begin, size, rate, params);
    }
    begin += static_cast<size_t>(size);
    ++block;
  }
  ASSERT_LE(begin, frames);
  EXPECT_TRUE(sameBytes(plug32, ref32)) << "32-bit path differs from the core";
  EXPECT_TRUE(sameBytes(plug64, ref64)) << "64-bit path differs from the core";
}

TEST_F(ProcessingTest, SuspendAndResumeContinueTheState) {
  const unsigned kSeed = 777;
  seedCLibraryGenerator(kSeed);
  Instance interrupted;
  seedCLibraryGenerator(kSeed);
  Instance straight;
  ASSERT_TRUE(interrupted);
  ASSERT_TRUE(straight);

  const size_t frames = 3000;
  const StereoBuffer<float> in = testSignal<float>(frames, true);
  StereoBuffer<float> a(frames), b(frames);
  interrupted.dispatch(effMainsChanged, 0, 1);
  interrupted.process32(in.left, in.right, a.left, a.right, 0, 1000);
  interrupted.dispatch(effMainsChanged, 0, 0);
  interrupted.dispatch(effSetBlockSize, 0, 256);
  interrupted.dispatch(effMainsChanged, 0, 1);
  interrupted.process32(in.left, in.right, a.left, a.right, 1000, 2000);
  straight.process32(in.left, in.right, b.left, b.right, 0, 3000);
  EXPECT_TRUE(sameBytes(a, b));
}

TEST_F(ProcessingTest, AccumulatingEntryLeavesTheOutputsAlone) {
  Instance instance;
  ASSERT_TRUE(instance);
  std::vector<float> in(64, 0.5f), outL(64, 0.25f), outR(64, -0.25f);
  float* inputs[2] = {in.data(), in.data()};
  float* outputs[2] = {outL.data(), outR.data()};
  instance.record()->process(instance.record(), inputs, outputs, 64);
  EXPECT_EQ(outL, std::vector<float>(64, 0.25f));
  EXPECT_EQ(outR, std::vector<float>(64, -0.25f));
}

// The input never comes near the guard's threshold, so the noise states, which
// come from each platform's own rand(), do not reach the 64-bit output; what is
// left is IEEE arithmetic, which must give the same bits on every build.
uint64_t renderReference64(const Instance& instance) {
  const size_t frames = 6000;
  const StereoBuffer<double> in = testSignal<double>(frames, false);
  StereoBuffer<double> out(frames);
  const float values[10] = {0.0f, 1.0f, 0.25f, 0.75f, 0.5f, 0.9f, 0.1f, 0.6f, 0.4f, 0.8f};
  for (int p = 0; p < 10; ++p) instance.setParameter(p, values[p]);
  instance.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
  instance.process64(in.left, in.right, out.left, out.right, 0, 2500);
  for (int p = 0; p < 10; ++p) instance.setParameter(p, 0.5f);
  instance.dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
  instance.process64(in.left, in.right, out.left, out.right, 2500, 3500);
  return render_digest::digestOf(out.left, out.right);
}

TEST_F(ProcessingTest, Fixed64BitRenderIsTheSameOnEveryBuild) {
  seedCLibraryGenerator(1);
  Instance first;
  seedCLibraryGenerator(2);
  Instance second;
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  const uint64_t a = renderReference64(first);
  const uint64_t b = renderReference64(second);
  EXPECT_EQ(a, b) << "the render must not depend on the noise draws";
  EXPECT_EQ(a, kGoldenRender64Digest) << "this build renders " << render_digest::hex(a);
}

}  // namespace
}  // namespace tarnwick::testing
