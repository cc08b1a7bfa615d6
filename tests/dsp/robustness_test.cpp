// What a careless host can send: non-finite samples, parameters far outside 0..1,
// and sample rates at which the sections would not be stable.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/processor.h"
#include "tests/dsp/dsp_test_support.h"

namespace tarnwick::dsp {
namespace {

using testing::allParams;
using testing::burstSignal;
using testing::makeProcessor;
using testing::processWhole;
using testing::sameBytes;
using testing::StereoBuffer;

template <typename Sample>
class Robustness : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Robustness, SampleTypes);

// The 32-bit output may pass the limits by one float step (the dither); the
// 64-bit output never does.
template <typename Sample>
void expectFiniteWithinLimits(const StereoBuffer<Sample>& out) {
  const double bound = sizeof(Sample) == 4 ? 1.0000001192092896 : 1.0;
  for (size_t i = 0; i < out.frames(); ++i) {
    ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << "frame " << i;
    ASSERT_LE(std::fabs(static_cast<double>(out.left[i])), bound) << "frame " << i;
    ASSERT_LE(std::fabs(static_cast<double>(out.right[i])), bound) << "frame " << i;
  }
}

template <typename Sample>
double rms(const std::vector<Sample>& v, size_t from) {
  double sum = 0;
  for (size_t i = from; i < v.size(); ++i) sum += static_cast<double>(v[i]) * v[i];
  return std::sqrt(sum / static_cast<double>(v.size() - from));
}

// A NaN or an infinity in the input is replaced like silence, so the output is
// exactly that of the same input with a zero in its place.
TYPED_TEST(Robustness, NonFiniteInputSamplesAreReplacedLikeSilence) {
  auto in = burstSignal<TypeParam>(8000, 44100.0);
  auto zeroed = in;
  const TypeParam bad[] = {std::numeric_limits<TypeParam>::quiet_NaN(),
                           std::numeric_limits<TypeParam>::infinity(),
                           -std::numeric_limits<TypeParam>::infinity()};
  for (int k = 0; k < 3; ++k) {
    in.left[100 + 1000 * k] = bad[k];
    in.right[2500 + 10 * k] = bad[k];
    zeroed.left[100 + 1000 * k] = 0;
    zeroed.right[2500 + 10 * k] = 0;
  }
  Processor a = makeProcessor();
  Processor b = makeProcessor();
  const auto out = processWhole(a, in, 44100.0f, allParams(0.6f));
  EXPECT_TRUE(sameBytes(out, processWhole(b, zeroed, 44100.0f, allParams(0.6f))));
  expectFiniteWithinLimits(out);
}

// Values a host that ignores the 0..1 convention may store. The output stays
// finite and within the limits, and the processor recovers once they are gone.
TYPED_TEST(Robustness, ParametersFarOutsideTheirRange) {
  const auto in = burstSignal<TypeParam>(6000, 44100.0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float bad : {1e30f, -2.0f, nan, inf, -inf, -1.5f, 3.0f}) {
    for (int index : {0, 4, 9}) {
      SCOPED_TRACE(::testing::Message() << "parameter " << index << " = " << bad);
      auto params = allParams(0.5f);
      params[index] = bad;
      Processor p = makeProcessor();
      expectFiniteWithinLimits(processWhole(p, in, 44100.0f, params));
      // Back to sane values: the output is sound again, not silence or full scale.
      const auto after = processWhole(p, in, 44100.0f, allParams(0.5f));
      expectFiniteWithinLimits(after);
      const double level = rms(after.left, 3000);
      EXPECT_GT(level, 0.01);
      EXPECT_LT(level, 0.9);
    }
  }
}

// Below about 25.2 kHz the sections would be unstable as the coefficients are
// written; the output must stay finite, bounded and alive, and behave about as it
// does at 44.1 kHz on the same material.
TYPED_TEST(Robustness, LowSampleRatesStayFiniteBoundedAndAlive) {
  for (float param : {0.0f, 0.5f, 1.0f}) {
    const auto ref = burstSignal<TypeParam>(88200, 44100.0);
    Processor r = makeProcessor();
    const double refRatio =
        rms(processWhole(r, ref, 44100.0f, allParams(param)).left, 0) / rms(ref.left, 0);
    for (float rate : {24000.0f, 22050.0f, 16000.0f, 11025.0f, 8000.0f}) {
      SCOPED_TRACE(::testing::Message() << rate << " Hz, parameters " << param);
      const auto in = burstSignal<TypeParam>(static_cast<size_t>(rate) * 2, rate);
      Processor p = makeProcessor();
      const auto out = processWhole(p, in, rate, allParams(param));
      expectFiniteWithinLimits(out);
      const double ratio = rms(out.left, 0) / rms(in.left, 0);
      EXPECT_GT(ratio, refRatio / 4);
      EXPECT_LT(ratio, refRatio * 4);
      // Not stuck: the last quarter still moves and mostly stays off the limits.
      const size_t tail = out.frames() * 3 / 4;
      size_t atLimit = 0, changes = 0;
      for (size_t i = tail; i < out.frames(); ++i) {
        atLimit += std::fabs(static_cast<double>(out.left[i])) >= 1.0;
        changes += out.left[i] != out.left[i - 1];
      }
      EXPECT_LT(atLimit, (out.frames() - tail) / 4);
      EXPECT_GT(changes, 100u);
    }
  }
}

// A frame that leaves the chain non-finite is output as silence, the filters and
// envelopes start afresh, and the noise sequence carries on.
TEST(Robustness, NonFiniteChainResultResetsTheChain) {
  StereoBuffer<double> in(2);
  in.left = {0.5, 0.25};
  in.right = {0.5, 0.25};
  auto params = allParams(0.5f);
  params[2] = 1e30f;  // overflows the stage values to infinity
  Processor p = makeProcessor();
  const uint32_t noiseL = p.state().noiseStateL;
  const auto out = processWhole(p, in, 44100.0f, params);
  EXPECT_EQ(out.left[0], 0.0);
  EXPECT_EQ(out.right[1], 0.0);
  EXPECT_NE(p.state().noiseStateL, noiseL);
  for (int s = 0; s < kStageCapacity; ++s) EXPECT_EQ(p.state().windowPhase[s], 1.0);
  EXPECT_EQ(p.state().bandLowL[5][3], 0.0);
  EXPECT_EQ(p.state().levelNewR[0], 0.0);
}

}  // namespace
}  // namespace tarnwick::dsp
