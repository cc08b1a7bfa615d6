// Processing through the record's entries: the same bytes as the processor
// core alone, continuity across suspend and resume, and a fixed 64-bit render
// whose bytes every build must reproduce.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "dsp/processor.h"
#include "golden_render.h"
#include "plugin_host.h"

namespace tarnwick::testing {
namespace {

using namespace vst;

// A deterministic stereo signal built from integer arithmetic and one IEEE
// multiply per sample, so it is the same bits on every target, with runs of
// exact silence where the input guard draws on the noise states.
template <typename Sample>
struct Signal {
  std::vector<Sample> left, right;
  Signal(size_t frames, bool withSilence) : left(frames), right(frames) {
    uint32_t state = 0x2545F491u;
    for (size_t i = 0; i < frames; ++i) {
      for (Sample* out : {&left[i], &right[i]}) {
        state = state * 1664525u + 1013904223u;
        const double unit = static_cast<double>(state >> 8) * (1.0 / 16777216.0);  // [0, 1)
        const double ramp = static_cast<double>((i % 4096) + 256) * (1.0 / 4352.0);
        double v = (unit * 1.8 - 0.9) * ramp;
        // Away from zero: no sample falls under the guard's threshold.
        if (v > -0.001 && v < 0.001) v = v < 0.0 ? -0.001 : 0.001;
        *out = static_cast<Sample>(v);
      }
      if (withSilence && (i / 700) % 3 == 1) left[i] = right[i] = 0;
    }
  }
};

template <typename Sample>
struct Output {
  std::vector<Sample> left, right;
  explicit Output(size_t frames) : left(frames), right(frames) {}
  std::vector<unsigned char> bytes() const {
    std::vector<unsigned char> all = bytesOf(left);
    const std::vector<unsigned char> r = bytesOf(right);
    all.insert(all.end(), r.begin(), r.end());
    return all;
  }
};

// 64-bit FNV-1a: a digest short enough to keep in the source tree.
uint64_t digest(const std::vector<unsigned char>& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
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
  const Signal<float> in32(frames, true);
  const Signal<double> in64(frames, true);
  Output<float> plug32(frames), ref32(frames);
  Output<double> plug64(frames), ref64(frames);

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
    const float* refIn32[2] = {in32.left.data() + begin, in32.right.data() + begin};
    float* refOut32[2] = {ref32.left.data() + begin, ref32.right.data() + begin};
    const double* refIn64[2] = {in64.left.data() + begin, in64.right.data() + begin};
    double* refOut64[2] = {ref64.left.data() + begin, ref64.right.data() + begin};
    if (block % 2 == 0) {
      instance.process32(in32.left, in32.right, plug32.left, plug32.right, begin, size);
      reference.processReplacing(refIn32, refOut32, size, rate, params);
    } else {
      instance.process64(in64.left, in64.right, plug64.left, plug64.right, begin, size);
      reference.processDoubleReplacing(refIn64, refOut64, size, rate, params);
    }
    begin += static_cast<size_t>(size);
    ++block;
  }
  ASSERT_LE(begin, frames);
  EXPECT_TRUE(plug32.bytes() == ref32.bytes()) << "32-bit path differs from the core";
  EXPECT_TRUE(plug64.bytes() == ref64.bytes()) << "64-bit path differs from the core";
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
  const Signal<float> in(frames, true);
  Output<float> a(frames), b(frames);
  interrupted.dispatch(effMainsChanged, 0, 1);
  interrupted.process32(in.left, in.right, a.left, a.right, 0, 1000);
  interrupted.dispatch(effMainsChanged, 0, 0);
  interrupted.dispatch(effSetBlockSize, 0, 256);
  interrupted.dispatch(effMainsChanged, 0, 1);
  interrupted.process32(in.left, in.right, a.left, a.right, 1000, 2000);
  straight.process32(in.left, in.right, b.left, b.right, 0, 3000);
  EXPECT_TRUE(a.bytes() == b.bytes());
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
  const Signal<double> in(frames, false);
  Output<double> out(frames);
  const float values[10] = {0.0f, 1.0f, 0.25f, 0.75f, 0.5f, 0.9f, 0.1f, 0.6f, 0.4f, 0.8f};
  for (int p = 0; p < 10; ++p) instance.setParameter(p, values[p]);
  instance.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
  instance.process64(in.left, in.right, out.left, out.right, 0, 2500);
  for (int p = 0; p < 10; ++p) instance.setParameter(p, 0.5f);
  instance.dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
  instance.process64(in.left, in.right, out.left, out.right, 2500, 3500);
  return digest(out.bytes());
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
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%016llx", static_cast<unsigned long long>(a));
  EXPECT_EQ(a, kGoldenRender64Digest) << "this build renders " << hex;
}

}  // namespace
}  // namespace tarnwick::testing
