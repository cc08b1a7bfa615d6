// The pipeline template at wider vectors, on plain arrays: the fill and drain
// with partly idle registers differ from width to width (two, four or eight
// stages a register), and all must give the SSE2 kernel's bits (one stage a
// register), which the parity test ties to the reference. This covers the
// AVX-512 kernel's layout on machines that cannot run it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

// Plain inlining: forcing it, as the kernels do, makes this file take minutes
// to build for the emulated vectors, and speed does not matter here.
#define TARNWICK_ALWAYS_INLINE inline
#define TARNWICK_ALWAYS_INLINE_LAMBDA
#include "dsp/kernels/pipeline.h"
#include "dsp/processor.h"

namespace tarnwick::dsp::kernels {
namespace {

// A vector of W doubles as an array, with the x86 rules the kernels rely on.
template <int W>
struct ArrayVec {
  struct T {
    double v[W];
  };
  struct Mask {
    bool m[W];
  };
  static constexpr int kWidth = W;
  static constexpr bool kGainsAmidCascade = W % 8 == 0;  // both ways are covered
  static constexpr bool kBandSumsInRegisters = W == 8;

  template <typename F>
  static T map(F f) {
    T r;
    for (int i = 0; i < W; ++i) r.v[i] = f(i);
    return r;
  }
  static T load(const double* p) {
    T r;
    std::memcpy(r.v, p, sizeof r.v);
    return r;
  }
  static void store(double* p, T v) { std::memcpy(p, v.v, sizeof v.v); }
  static T broadcast(double x) {
    return map([&](int) { return x; });
  }
  static T add(T a, T b) {
    return map([&](int i) { return a.v[i] + b.v[i]; });
  }
  static T sub(T a, T b) {
    return map([&](int i) { return a.v[i] - b.v[i]; });
  }
  static T mul(T a, T b) {
    return map([&](int i) { return a.v[i] * b.v[i]; });
  }
  static T absolute(T a) {
    return map([&](int i) { return std::fabs(a.v[i]); });
  }
  static T max(T a, T b) {
    return map([&](int i) { return a.v[i] > b.v[i] ? a.v[i] : b.v[i]; });
  }
  static T min(T a, T b) {
    return map([&](int i) { return a.v[i] < b.v[i] ? a.v[i] : b.v[i]; });
  }
  static Mask greater(T a, T b) {
    Mask m;
    for (int i = 0; i < W; ++i) m.m[i] = a.v[i] > b.v[i];
    return m;
  }
  static Mask lessEqual(T a, T b) {
    Mask m;
    for (int i = 0; i < W; ++i) m.m[i] = a.v[i] <= b.v[i];
    return m;
  }
  static T select(Mask m, T a, T b) {
    return map([&](int i) { return m.m[i] ? a.v[i] : b.v[i]; });
  }
  static Mask either(Mask a, Mask b) {
    Mask m;
    for (int i = 0; i < W; ++i) m.m[i] = a.m[i] || b.m[i];
    return m;
  }
  static bool anyOf(Mask m) {
    for (bool b : m.m) {
      if (b) return true;
    }
    return false;
  }
  static T handOn(T previous, T current) {
    return map([&](int i) { return i < 2 ? previous.v[W - 2 + i] : current.v[i - 2]; });
  }
  static T takeInput(double left, double right, T current) {
    return map([&](int i) { return i == 0 ? left : i == 1 ? right : current.v[i - 2]; });
  }
  static void storeLastStage(T v, double* left, double* right) {
    *left = v.v[W - 2];
    *right = v.v[W - 1];
  }
};

template <typename W>
class PipelineWidth : public ::testing::Test {};
using Widths = ::testing::Types<ArrayVec<4>, ArrayVec<8>, ArrayVec<16>>;
TYPED_TEST_SUITE(PipelineWidth, Widths);

TYPED_TEST(PipelineWidth, GivesTheSse2KernelsBits) {
  const KernelFunction sse2 = kernelFunction(KernelChoice::Sse2);
  if (sse2 == nullptr) GTEST_SKIP() << "no SSE2 kernel in this build";

  std::mt19937_64 rng(11);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  ProcessorState state{};
  for (int s = 0; s < kStageCount; ++s) {
    for (int b = 0; b < kBandCount; ++b) {
      state.bandLowL[s][b] = uniform(-1, 1);
      state.bandDiffL[s][b] = uniform(-0.1, 0.1);
      state.bandLowR[s][b] = uniform(-1, 1);
      state.bandDiffR[s][b] = uniform(-0.1, 0.1);
    }
    state.levelNewL[s] = uniform(0, 2);
    state.levelPrevL[s] = uniform(0, 2);
    state.levelOldL[s] = uniform(0, 2);
    state.levelNewR[s] = uniform(0, 2);
    state.levelPrevR[s] = uniform(0, 2);
    state.levelOldR[s] = uniform(0, 2);
    // Close to the end of a window, so windows close inside the fill and drain.
    state.windowPhase[s] = uniform(0.99, 1.0);
  }
  ParameterValues params{0.9f, 0.1f, 1.0f, 0.3f, 1.0f, 0.0f, 0.6f, 0.4f, 0.8f, 0.2f};
  const BlockValues block = Processor::computeBlockValues(48000.0f, params, state);
  const KernelBlock kernelBlock = makeKernelBlock(block, state.bandGain);

  auto expected = std::make_unique<KernelLanes>();
  auto actual = std::make_unique<KernelLanes>();
  for (int32_t frames : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100}) {
    SCOPED_TRACE(::testing::Message() << frames << " frames");
    std::vector<double> left(frames), right(frames);
    for (int32_t i = 0; i < frames; ++i) {
      left[i] = uniform(-1, 1);
      right[i] = uniform(-1, 1);
    }
    std::vector<double> expectedL = left, expectedR = right;
    loadLanes(state, expected->current);
    expected->start = expected->current;
    *actual = *expected;

    const bool expectedFinite =
        sse2(*expected, kernelBlock, expectedL.data(), expectedR.data(), frames);
    EXPECT_EQ(Pipeline<TypeParam>::run(*actual, kernelBlock, left.data(), right.data(), frames),
              expectedFinite);

    EXPECT_EQ(std::memcmp(left.data(), expectedL.data(), frames * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(right.data(), expectedR.data(), frames * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&actual->current, &expected->current, sizeof(LaneState)), 0);
  }
}

}  // namespace
}  // namespace tarnwick::dsp::kernels
