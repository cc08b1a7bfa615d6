// The processor as a whole: the reference run, block splitting, the two paths, and
// independence from the caller's floating-point mode.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "dsp/noise.h"
#include "dsp/processor.h"
#include "tests/dsp/dsp_test_support.h"

#if defined(__SSE2__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace tarnwick::dsp {
namespace {

using testing::allParams;
using testing::burstSignal;
using testing::makeProcessor;
using testing::processRange;
using testing::processWhole;
using testing::sameBytes;
using testing::sameState;
using testing::ScriptedRandom;
using testing::StereoBuffer;

// 0.5 x a 1 kHz sine on the left, silence on the right, all parameters at their
// default, at 44.1 kHz on the 64-bit path, from a fresh processor.
TEST(ReferenceRun, MatchesTheDocumentedFigures) {
  constexpr int kFrames = 4410;
  StereoBuffer<double> in(kFrames);
  for (int i = 0; i < kFrames; ++i)
    in.left[i] = 0.5 * std::sin(2 * 3.14159265358979323846 * 1000 * i / 44100.0);

  Processor p = makeProcessor();
  StereoBuffer<double> out(kFrames);
  std::vector<int> closes;
  for (int i = 0; i < kFrames; ++i) {
    processRange(p, in, out, i, 1, 44100.0f, allParams(0.5f));
    if (p.state().windowPhase[0] == 0.0) closes.push_back(i);
    for (int s = 1; s < kStageCount; ++s) {
      ASSERT_EQ(p.state().windowPhase[s], p.state().windowPhase[0]) << "frame " << i;
    }
  }
  EXPECT_EQ(closes, (std::vector<int>{0, 2001, 4002}));

  EXPECT_LE(std::fabs(out.left[0] - in.left[0]), 5.07e-8);
  for (int i = 1; i <= 2001; ++i) EXPECT_NEAR(out.left[i], in.left[i], 1e-9) << "frame " << i;
  for (int i = 0; i < kFrames; ++i) ASSERT_LT(std::fabs(out.right[i]), 5.1e-8) << "frame " << i;

  const struct {
    int frame;
    double ratio;
  } ratios[] = {
      {2500, 0.92946}, {3000, 0.74437}, {3500, 0.51050}, {4002, 0.29589}, {4409, 0.18688}};
  for (const auto& r : ratios) {
    EXPECT_NEAR(out.left[r.frame] / in.left[r.frame], r.ratio, 5e-6) << "frame " << r.frame;
  }
  EXPECT_NEAR(in.left[4409], -0.0709971590, 5e-11);
  EXPECT_NEAR(out.left[4409], -0.0132676, 5e-8);
}

template <typename Sample>
class BothPaths : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(BothPaths, SampleTypes);

TYPED_TEST(BothPaths, AnyBlockSplitWithEmptyCallsGivesTheSameBytes) {
  const auto params = ParameterValues{0.9f, 0.1f, 0.7f, 0.3f, 1.0f, 0.0f, 0.6f, 0.4f, 0.8f, 0.2f};
  const auto in = burstSignal<TypeParam>(20000, 48000.0);
  Processor whole = makeProcessor();
  const auto expected = processWhole(whole, in, 48000.0f, params);

  std::mt19937 rng(7);
  Processor split = makeProcessor();
  StereoBuffer<TypeParam> out(in.frames());
  for (size_t pos = 0; pos < in.frames();) {
    const int32_t n = std::min<int32_t>(std::uniform_int_distribution<int32_t>(1, 700)(rng),
                                        static_cast<int32_t>(in.frames() - pos));
    processRange(split, in, out, pos, n, 48000.0f, params);
    processRange(split, in, out, pos, rng() % 2 ? 0 : -5, 48000.0f, params);
    pos += n;
  }
  EXPECT_TRUE(sameBytes(out, expected));
  EXPECT_TRUE(sameState(split.state(), whole.state()));
}

TYPED_TEST(BothPaths, InPlaceProcessingMatchesSeparateBuffers) {
  const auto in = burstSignal<TypeParam>(3000, 44100.0);
  Processor a = makeProcessor();
  const auto expected = processWhole(a, in, 44100.0f, allParams(0.8f));
  Processor b = makeProcessor();
  auto buffer = in;
  processRange(b, buffer, buffer, 0, 3000, 44100.0f, allParams(0.8f));
  EXPECT_TRUE(sameBytes(buffer, expected));
}

// After a render, reset() gives back the processor construction made, noise
// states included, on every kernel: the next render is the fresh one's, and
// no draw is made anew.
TYPED_TEST(BothPaths, ResetRendersAsTheProcessorFreshFromTheSameDraws) {
  const auto in = burstSignal<TypeParam>(3000, 48000.0);
  for (KernelChoice kernel : {KernelChoice::Reference, KernelChoice::Best}) {
    SCOPED_TRACE(static_cast<int>(kernel));
    ScriptedRandom::reset({12345, 678});
    Processor fresh(&ScriptedRandom::next, kernel);
    const auto expected = processWhole(fresh, in, 48000.0f, allParams(0.5f));

    ScriptedRandom::reset({12345, 678});
    Processor used(&ScriptedRandom::next, kernel);
    processWhole(used, in, 96000.0f, allParams(0.9f));
    const size_t drawsMade = ScriptedRandom::calls;
    used.reset();
    EXPECT_EQ(ScriptedRandom::calls, drawsMade);
    EXPECT_TRUE(sameBytes(processWhole(used, in, 48000.0f, allParams(0.5f)), expected));
    EXPECT_TRUE(sameState(used.state(), fresh.state()));
  }
}

TEST(Paths, AlternatingPathsMovesTheNoiseLikeOnePath) {
  const auto in64 = burstSignal<double>(1000, 44100.0);
  StereoBuffer<float> in32(1000);
  for (size_t i = 0; i < 1000; ++i) {
    in32.left[i] = static_cast<float>(in64.left[i]);
    in32.right[i] = static_cast<float>(in64.right[i]);
  }
  Processor alternating = makeProcessor();
  StereoBuffer<float> out32(1000);
  StereoBuffer<double> out64(1000);
  for (size_t pos = 0; pos < 1000; pos += 10) {
    if (pos % 20) {
      processRange(alternating, in32, out32, pos, 10, 44100.0f, allParams(0.5f));
    } else {
      processRange(alternating, in64, out64, pos, 10, 44100.0f, allParams(0.5f));
    }
  }
  Processor fresh = makeProcessor();
  uint32_t l = fresh.state().noiseStateL, r = fresh.state().noiseStateR;
  for (int i = 0; i < 1000; ++i) {
    l = xorshiftStep(l);
    r = xorshiftStep(r);
  }
  EXPECT_EQ(alternating.state().noiseStateL, l);
  EXPECT_EQ(alternating.state().noiseStateR, r);

  // One frame on each path: both states two steps on.
  Processor two = makeProcessor();
  const uint32_t l0 = two.state().noiseStateL, r0 = two.state().noiseStateR;
  processRange(two, in32, out32, 0, 1, 44100.0f, allParams(0.5f));
  processRange(two, in64, out64, 1, 1, 44100.0f, allParams(0.5f));
  EXPECT_EQ(two.state().noiseStateL, xorshiftStep(xorshiftStep(l0)));
  EXPECT_EQ(two.state().noiseStateR, xorshiftStep(xorshiftStep(r0)));
}

#if defined(__SSE2__) || defined(__x86_64__)
bool anySubnormal(const ProcessorState& s) {
  const double* first = &s.bandLowL[0][0];
  const double* last = &s.windowPhase[kStageCapacity - 1];
  for (const double* v = first; v <= last; ++v) {
    if (std::fpclassify(*v) == FP_SUBNORMAL) return true;
  }
  return false;
}

// Hosts may run their audio thread with flush-to-zero and denormals-are-zero on;
// the output must not change, and the caller's mode must come back unchanged.
TYPED_TEST(BothPaths, CallerFlushToZeroModeChangesNothing) {
  // A loud burst fully cuts the first stage, so the sections of later stages
  // decay from large values into subnormal numbers during the quiet tail.
  StereoBuffer<TypeParam> in(6000);
  for (size_t i = 0; i < 2000; ++i) in.left[i] = in.right[i] = (i / 50) % 2 ? 1 : -1;
  const auto params = allParams(1.0f);

  Processor normal = makeProcessor();
  StereoBuffer<TypeParam> expected(in.frames());
  bool sawSubnormal = false;
  for (size_t pos = 0; pos < in.frames(); pos += 100) {
    processRange(normal, in, expected, pos, 100, 44100.0f, params);
    sawSubnormal = sawSubnormal || anySubnormal(normal.state());
  }
  ASSERT_TRUE(sawSubnormal) << "the input no longer reaches subnormal state values";

  const unsigned callerMode = _mm_getcsr() | 0x8040u;  // flush-to-zero | denormals-are-zero
  Processor flushed = makeProcessor();
  StereoBuffer<TypeParam> out(in.frames());
  _mm_setcsr(callerMode);
  for (size_t pos = 0; pos < in.frames(); pos += 100) {
    processRange(flushed, in, out, pos, 100, 44100.0f, params);
  }
  const unsigned after = _mm_getcsr();
  _mm_setcsr(callerMode & ~0x8040u);
  EXPECT_EQ(after & ~0x3Fu, callerMode & ~0x3Fu);  // exception flags aside
  EXPECT_TRUE(sameBytes(out, expected));
}
#endif

}  // namespace
}  // namespace tarnwick::dsp
