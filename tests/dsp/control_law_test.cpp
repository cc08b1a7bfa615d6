// The block control law: gains, extremes, coefficients and the envelope window.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/processor.h"
#include "tests/dsp/dsp_test_support.h"

namespace tarnwick::dsp {
namespace {

using testing::allParams;
using testing::makeProcessor;

// The scratch state takes the band gains that computeBlockValues writes and is then dropped, so
// callers see the returned values only; tests of the gains must pass a state of their own.
BlockValues blockFor(float rate, const ParameterValues& params) {
  ProcessorState scratch{};
  return Processor::computeBlockValues(rate, params, scratch);
}

TEST(ControlLaw, WindowLengthTable) {
  const struct {
    float rate;
    float param;
    double gainMin, gainMax;
    int32_t windowLength;
  } rows[] = {
      {44100.0f, 0.5f, 1.0, 1.0, 2000},
      {44100.0f, 0.0f, 0.75, 1.0, 2666},
      {44100.0f, 1.0f, 1.0, 1.7469281074217107, 1144},
      {96000.0f, 0.5f, 1.0, 1.0, 4353},
      {96000.0f, 1.0f, 1.0, 1.7469281074217107, 2492},
  };
  for (const auto& row : rows) {
    const BlockValues b = blockFor(row.rate, allParams(row.param));
    SCOPED_TRACE(::testing::Message() << row.rate << " Hz, parameters " << row.param);
    EXPECT_EQ(b.gainMin, row.gainMin);
    EXPECT_DOUBLE_EQ(b.gainMax, row.gainMax);
    EXPECT_EQ(b.windowLength, row.windowLength);
    // The step is the reciprocal of the truncated length, not of the fraction it came from.
    EXPECT_EQ(b.windowStep, 1.0 / row.windowLength);
  }
}

TEST(ControlLaw, ReferenceRateValues) {
  const BlockValues b = blockFor(44100.0f, allParams(0.5f));
  EXPECT_EQ(b.rateScale, 1.0);
  EXPECT_EQ(b.firstCoeff, 0.93);
  EXPECT_EQ(b.coeffRatio, 1.0 * 0.0055 + 0.618);
  EXPECT_NEAR(blockFor(96000.0f, allParams(0.5f)).rateScale, 2.17687074829932, 1e-14);
}

TEST(ControlLaw, BandGains) {
  ProcessorState s{};
  Processor::computeBlockValues(44100.0f, allParams(0.5f), s);
  for (int b = 0; b < kBandCount; ++b) EXPECT_EQ(s.bandGain[b], 1.0) << "band " << b;

  auto p = allParams(0.5f);
  p[0] = 0.0f;
  Processor::computeBlockValues(44100.0f, p, s);
  EXPECT_EQ(s.bandGain[0], 0.75);
  EXPECT_EQ(s.bandGain[1], 0.75);

  // A boost reaches band 0 at half strength, 1.125 against 1.25, while the cut above reached both
  // bands in full.
  p[0] = 1.0f;
  Processor::computeBlockValues(44100.0f, p, s);
  EXPECT_EQ(s.bandGain[1], 1.25);
  EXPECT_EQ(s.bandGain[0], 1.125);

  p = allParams(0.5f);
  p[9] = 0.2f;
  Processor::computeBlockValues(44100.0f, p, s);
  // The float 0.2f is widened before the sum; a double 0.2 would give other bits and fail the
  // exact comparison.
  EXPECT_EQ(s.bandGain[10], (0.2f + 1.5) * 0.5);
  EXPECT_EQ(s.bandGain[11], s.bandGain[10]);
  for (int b = 0; b < 10; ++b) EXPECT_EQ(s.bandGain[b], 1.0) << "band " << b;
}

TEST(ControlLaw, EmptyCallsOnlyWriteTheBandGains) {
  Processor p = makeProcessor();
  const ProcessorState drawn = p.state();
  auto params = allParams(0.5f);
  params[3] = 0.9f;
  // The last count is INT32_MIN, spelled as a difference because 2147483648 does not fit an int.
  for (int32_t frames : {0, -1, -2147483647 - 1}) {
    p.processDoubleReplacing(nullptr, nullptr, frames, 44100.0f, params);
    p.processReplacing(nullptr, nullptr, frames, 44100.0f, params);
  }
  // Starting from the state copied before the calls makes the bytewise comparison cover noise
  // states and window phases as well as gains.
  ProcessorState expected = drawn;
  Processor::computeBlockValues(44100.0f, params, expected);
  EXPECT_TRUE(testing::sameState(p.state(), expected));
  for (int s = 0; s < kStageCapacity; ++s) EXPECT_EQ(p.state().windowPhase[s], 1.0);
  EXPECT_EQ(p.state().bandGain[4], (0.9f + 1.5) * 0.5);
}

// The window length's conversion to an integer is defined for every value: NaN
// and anything out of range give INT32_MIN.
TEST(ControlLaw, WindowLengthConversionIsDefinedEverywhere) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto silentBand = allParams(0.5f);
  silentBand[2] = -1.5f;  // a gain of 0: the window length would be infinite
  // In-range results are kept even when unusable as lengths: a gain of -0.25 gives 2000 / -0.25 =
  // -8000, and 20 Hz gives 0.907, truncated to 0.
  const struct {
    float rate;
    ParameterValues params;
    int32_t windowLength;
  } rows[] = {
      {nan, allParams(0.5f), INT32_MIN},    {1e30f, allParams(0.5f), INT32_MIN},
      {-1e30f, allParams(0.5f), INT32_MIN}, {44100.0f, silentBand, INT32_MIN},
      {44100.0f, allParams(-2.0f), -8000},  {20.0f, allParams(0.5f), 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(blockFor(row.rate, row.params).windowLength, row.windowLength) << row.rate;
  }
}

// Below about 25.2 kHz band 0's section would be unstable, so the coefficients are
// those of the lowest stable rate; from there up they are exactly as written.
TEST(ControlLaw, CoefficientsAtLowRatesUseTheLowestStableRate) {
  for (float rate : {25200.0f, 25201.0f, 32000.0f, 44100.0f, 192000.0f, 384000.0f}) {
    const BlockValues b = blockFor(rate, allParams(0.5f));
    EXPECT_EQ(b.firstCoeff, 0.92 / b.rateScale + b.rateScale * 0.01) << rate;
    EXPECT_EQ(b.coeffRatio, b.rateScale * 0.0055 + 0.618) << rate;
  }
  // At 25200 Hz the rate scale is 0.5714 and the first coefficient about 1.6157, just under the
  // 1.618 checked below; the plain formula at 22050 Hz would give 1.845.
  const BlockValues floor = blockFor(25200.0f, allParams(0.5f));
  for (float rate : {25199.0f, 22050.0f, 8000.0f, 1.0f, 0.0f, -44100.0f}) {
    const BlockValues b = blockFor(rate, allParams(0.5f));
    EXPECT_EQ(b.firstCoeff, floor.firstCoeff) << rate;
    EXPECT_EQ(b.coeffRatio, floor.coeffRatio) << rate;
    EXPECT_LT(b.firstCoeff, 1.618) << rate;
  }
  // The window still follows the true rate.
  EXPECT_EQ(blockFor(22050.0f, allParams(0.5f)).windowLength, 1000);
}

}  // namespace
}  // namespace tarnwick::dsp
