// The parameter component on its own: the display text against the exact
// decimals of every kind of stored value, and state-block details a host
// cannot easily see.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "params/parameter_set.h"
#include "params/program_name.h"
#include "vst/float2string.h"

namespace tarnwick::params {
namespace {

float floatFromBits(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

// The first six decimals of a float in [0, 1), truncated, from its exact value
// mantissa × 2^exponent in integer arithmetic.
std::string exactDisplay(float v) {
  if (v == 1.0f) return "1.000000";
  int exponent;
  const double fraction = std::frexp(static_cast<double>(v), &exponent);
  const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 24));  // < 2^24
  const int shift = 24 - exponent;                                           // v = mantissa / 2^shift
  const uint64_t scaled = mantissa * 1000000u;                               // < 2^44
  const uint64_t micro = shift >= 64 ? 0 : scaled >> shift;
  char text[16];
  std::snprintf(text, sizeof text, "0.%06llu", static_cast<unsigned long long>(micro));
  return text;
}

std::string display(float v, vst::VstInt32 maxLen = vst::kVstMaxParamStrLen) {
  char text[32];
  std::memset(text, 'x', sizeof text);
  vst::float2string(v, text, maxLen);
  return text;
}

TEST(DisplayTextTest, IsTheTruncatedDecimalOfEveryStoredValueInTheUnitRange) {
  // A spread of bit patterns over all of [0, 1], plus the floats on either side
  // of every millionth, where a rounding step would show first.
  for (uint32_t bits = 0; bits <= 0x3F800000u; bits += 613) {
    const float v = floatFromBits(bits);
    ASSERT_EQ(display(v), exactDisplay(v)) << "bits " << bits;
  }
  for (int k = 1; k <= 1000000; ++k) {
    const float near = static_cast<float>(k / 1e6);
    for (float v : {std::nextafter(near, 0.0f), near, std::nextafter(near, 1.0f)}) {
      if (v > 1.0f) continue;
      ASSERT_EQ(display(v), exactDisplay(v)) << "k " << k;
    }
  }
}

TEST(DisplayTextTest, ValuesOutsideTheUnitRangeKeepTheLimit) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {1.5f, "1.500000"},      {12.5f, "12.50000"},   {-0.25f, "-0.25000"},
      {-0.0f, "0.000000"},     {1234567.0f, "1234567."}, {-123456.5f, "-123456."},
      {1e7f, "huge"},          {-3e38f, "-huge"},     {INFINITY, "inf"},
      {-INFINITY, "-inf"},     {NAN, "nan"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display(c.value), c.text) << c.value;
    EXPECT_LE(display(c.value).size(), 8u);
  }
  EXPECT_EQ(display(0.5f, 4), "0.50");
  EXPECT_EQ(display(0.5f, 0), "");
}

TEST(ParameterSetTest, SnapshotReadsWhatWasSet) {
  ParameterSet set;
  for (int i = 0; i < kParameterCount; ++i) set.set(i, static_cast<float>(i) * 0.1f);
  const dsp::ParameterValues values = set.snapshot();
  for (int i = 0; i < kParameterCount; ++i) EXPECT_EQ(values[i], static_cast<float>(i) * 0.1f);
}

TEST(ParameterSetTest, NotANumberSurvivesSaveAndRestoreBitForBit) {
  // A signalling NaN and a quiet one with a payload: the bits must come back as
  // they went in, through set and save and through restore.
  const uint32_t patterns[] = {0x7F800001u, 0xFFC12345u};
  for (uint32_t bits : patterns) {
    ParameterSet set;
    set.set(2, floatFromBits(bits));
    StateBlock block;
    set.save(block);
    const uint32_t saved = block[8] | block[9] << 8 | block[10] << 16 |
                           static_cast<uint32_t>(block[11]) << 24;
    EXPECT_EQ(saved, bits);

    ParameterSet restored;
    restored.restore(block.data(), kStateBlockSize);
    StateBlock again;
    restored.save(again);
    EXPECT_EQ(again, block);
  }
}

TEST(ProgramNameTest, StartsEmptyAndKeepsAtMostTwentyFour) {
  ProgramName name;
  char text[32];
  std::memset(text, 'x', sizeof text);
  name.copyTo(text);
  EXPECT_STREQ(text, "");
  name.set("a name that is longer than twenty-four");
  name.copyTo(text);
  EXPECT_STREQ(text, "a name that is longer th");
}

}  // namespace
}  // namespace tarnwick::params
