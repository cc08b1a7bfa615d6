// The noise generator and its draws, the input guard, and the output stage.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/frame_io.h"
#include "dsp/noise.h"
#include "tests/dsp/dsp_test_support.h"

namespace tarnwick::dsp {
namespace {

using testing::ScriptedRandom;

TEST(Noise, GeneratorSequenceFromOne) {
  uint32_t s = 1;
  const uint32_t expected[] = {270369u, 67634689u, 2647435461u};
  for (uint32_t e : expected) EXPECT_EQ(s = xorshiftStep(s), e);
}

TEST(Noise, DrawRule) {
  // A first draw of 0 is drawn again; 41 gives 2^32 - 41.
  ScriptedRandom::reset({0, 41, 7});
  Processor p(&ScriptedRandom::next);
  EXPECT_EQ(p.state().noiseStateL, 4294967255u);
  EXPECT_EQ(p.state().noiseStateR, 4294967289u);
  EXPECT_EQ(ScriptedRandom::calls, 3u);

  ScriptedRandom::reset({41, 1});
  Processor q(&ScriptedRandom::next);
  EXPECT_EQ(q.state().noiseStateL, 4294967255u);
  EXPECT_EQ(q.state().noiseStateR, 4294967295u);
  for (int s = 0; s < kStageCapacity; ++s) EXPECT_EQ(q.state().windowPhase[s], 1.0);
}

TEST(Guard, Threshold) {
  const uint32_t state = 4294967255u;
  const double replacement = 4294967255.0 * 1.18e-17;
  EXPECT_EQ(guardSample(0.0, state), replacement);
  EXPECT_EQ(guardSample(-0.0, state), replacement);
  // On the 64-bit path the threshold itself passes; the float nearest to it lies
  // below it and is replaced.
  EXPECT_EQ(guardSample(1.18e-23, state), 1.18e-23);
  EXPECT_EQ(guardSample(-1.18e-23, state), -1.18e-23);
  EXPECT_EQ(guardSample(static_cast<double>(1.18e-23f), state), replacement);
  EXPECT_EQ(guardSample(0.25, state), 0.25);
  // Non-finite samples are replaced like near-silence.
  EXPECT_EQ(guardSample(std::numeric_limits<double>::quiet_NaN(), state), replacement);
  EXPECT_EQ(guardSample(std::numeric_limits<double>::infinity(), state), replacement);
  EXPECT_EQ(guardSample(-std::numeric_limits<double>::infinity(), state), replacement);
}

// The state whose successor is `next`: each xorshift step is undone by repeating it.
uint32_t stateBefore(uint32_t next) {
  uint32_t s = next;
  s ^= s << 5;
  s ^= s << 10;
  s ^= s << 20;  // undo s ^= s << 5
  s ^= s >> 17;  // undo s ^= s >> 17
  s ^= s << 13;
  s ^= s << 26;  // undo s ^= s << 13
  return s;
}

double ditherOf(int exponent, uint32_t advanced) {
  return std::ldexp(1.0, exponent + 62) * ((advanced - 2147483647.0) * 5.5e-36);
}

TEST(OutputStage, Dither) {
  ASSERT_EQ(xorshiftStep(stateBefore(0xFFFFFFFFu)), 0xFFFFFFFFu);
  const struct {
    const char* what;
    double out;
    uint32_t advanced;
    int exponent;
  } rows[] = {
      {"limited to 1.0, largest dither", 1.0, 0xFFFFFFFFu, 1},
      {"rounds up across a power of two", 0.99999999, 0x9E3779B9u, 1},
      {"just below that", 0.9999999, 0x9E3779B9u, 0},
      {"zero", 0.0, 0x12345678u, 0},
      {"zero, largest negative dither", 0.0, 1u, 0},
      {"-1.0", -1.0, 0x80000000u, 1},
  };
  for (const auto& row : rows) {
    uint32_t state = stateBefore(row.advanced);
    const float stored = ditherToFloat(row.out, state);
    EXPECT_EQ(state, row.advanced) << row.what;
    EXPECT_EQ(stored, static_cast<float>(row.out + ditherOf(row.exponent, row.advanced)))
        << row.what;
  }
  uint32_t state = stateBefore(0xFFFFFFFFu);
  EXPECT_EQ(static_cast<double>(ditherToFloat(1.0, state)), 1.0000001192092896);
  state = stateBefore(1u);
  EXPECT_NEAR(static_cast<double>(ditherToFloat(0.0, state)), -5.447e-8, 1e-11);
}

TEST(OutputStage, RescaleAndLimit) {
  BlockValues b{};
  b.gainMin = 0.75;
  b.gainMax = 1.7469281074217107;
  EXPECT_EQ(rescaleAndLimit(1.0, b), (1.0 / b.gainMax) * b.gainMin);
  EXPECT_EQ(rescaleAndLimit(5.0, b), 1.0);
  EXPECT_EQ(rescaleAndLimit(-5.0, b), -1.0);
  EXPECT_EQ(rescaleAndLimit(std::numeric_limits<double>::quiet_NaN(), b), -1.0);
}

TEST(OutputStage, ExactPowersOfTwo) {
  for (int n = -1022; n <= 1023; ++n) ASSERT_EQ(exactPowerOfTwo(n), std::ldexp(1.0, n)) << n;
}

}  // namespace
}  // namespace tarnwick::dsp
