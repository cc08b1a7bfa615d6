// The effect's core on its own: the display text against the exact decimals
// of every kind of stored value, and state and name details a host cannot
// easily see.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/display_text.h"
#include "core/effect.h"
#include "core/parameter_set.h"
#include "core/program_name.h"
#include "core/state_block.h"

namespace tarnwick::core {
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
  const int shift = 24 - exponent;              // v = mantissa / 2^shift
  const uint64_t scaled = mantissa * 1000000u;  // < 2^44
  const uint64_t micro = shift >= 64 ? 0 : scaled >> shift;
  char text[16];
  std::snprintf(text, sizeof text, "0.%06llu", static_cast<unsigned long long>(micro));
  return text;
}

std::string display(float v) { return std::string(displayText(v).view()); }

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

TEST(DisplayTextTest, ValuesOutsideTheUnitRangeKeepTheWidth) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {1.5f, "1.500000"},       {12.5f, "12.50000"},      {-0.25f, "-0.25000"}, {-0.0f, "0.000000"},
      {1234567.0f, "1234567."}, {-123456.5f, "-123456."}, {1e7f, "huge"},       {-3e38f, "-huge"},
      {INFINITY, "inf"},        {-INFINITY, "-inf"},      {NAN, "nan"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display(c.value), c.text) << c.value;
    EXPECT_LE(display(c.value).size(), 8u);
  }
}

// Typing back any text the display shows gives a value that shows that text,
// and the smallest such: the float below it shows a smaller text.
TEST(ParseDisplayTextTest, GivesBackEveryDisplayedTextAsItsSmallestFloat) {
  auto roundTrip = [](const std::string& text) {
    const std::optional<float> value = parseDisplayText(text);
    ASSERT_TRUE(value.has_value()) << text;
    ASSERT_EQ(display(*value), text);
    if (*value > 0.0f) {
      ASSERT_LT(display(std::nextafter(*value, 0.0f)), text) << text;
    }
  };
  char text[16];
  for (int micro = 0; micro < 1000000; micro += 97) {
    std::snprintf(text, sizeof text, "0.%06d", micro);
    roundTrip(text);
  }
  for (const char* edge : {"0.000000", "0.000001", "0.009999", "0.100000", "0.699999", "0.899999",
                           "0.999999", "1.000000"}) {
    roundTrip(edge);
  }
}

TEST(ParseDisplayTextTest, ReadsPlainDecimalsInTheUnitRangeOnly) {
  struct Case {
    const char* text;
    std::optional<float> value;
  };
  const float aboveSevenTenths = std::nextafter(0.7f, 1.0f);  // 0.7f lies below 0.7
  const Case cases[] = {
      {"0", 0.0f},
      {"1", 1.0f},
      {" 0.5\t", 0.5f},
      {".25", 0.25f},
      {"1.", 1.0f},
      {"00.750", 0.75f},
      {"0.7", aboveSevenTenths},
      {"0.1", 0.1f},  // 0.1f lies above 0.1
      {"0.0000000000000000000000000000000000000000000014", floatFromBits(1)},
      {"", std::nullopt},
      {" ", std::nullopt},
      {".", std::nullopt},
      {"abc", std::nullopt},
      {"0.5x", std::nullopt},
      {"0..5", std::nullopt},
      {"+0.5", std::nullopt},
      {"-0.1", std::nullopt},
      {"1.5", std::nullopt},
      {"1.0000001", std::nullopt},
      {"2", std::nullopt},
      {"0.5e1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseDisplayText(c.text), c.value) << c.text;
}

TEST(ParameterSetTest, SnapshotReadsWhatWasSet) {
  ParameterSet set;
  for (int i = 0; i < kParameterCount; ++i) set.set(i, static_cast<float>(i) * 0.1f);
  const dsp::ParameterValues values = set.snapshot();
  for (int i = 0; i < kParameterCount; ++i) EXPECT_EQ(values[i], static_cast<float>(i) * 0.1f);
}

TEST(ParameterSetTest, NotANumberSurvivesSetAndSaveBitForBit) {
  // A signalling NaN and a quiet one with a payload: what a host sets is what
  // it saves, bit for bit. (Read back through a returned float, a signalling
  // NaN would be quieted on 32-bit x86 by the call itself.)
  const uint32_t patterns[] = {0x7F800001u, 0xFFC12345u};
  for (uint32_t bits : patterns) {
    ParameterSet set;
    set.set(2, floatFromBits(bits));
    StateBlock block;
    saveState(set, block);
    const uint32_t saved =
        block[8] | block[9] << 8 | block[10] << 16 | static_cast<uint32_t>(block[11]) << 24;
    EXPECT_EQ(saved, bits);
  }
}

// A block that is not a number in some field comes from a corrupted project
// or preset; kept, the value would silence the effect until the parameter is
// moved, so it is restored as the parameter's default.
TEST(StateBlockTest, RestoredNotANumberBecomesTheDefault) {
  const uint32_t patterns[] = {0x7F800001u, 0x7FC00000u, 0xFFC12345u, 0xFFFFFFFFu};
  for (uint32_t bits : patterns) {
    SCOPED_TRACE(bits);
    ParameterSet set;
    StateBlock block;
    for (int i = 0; i < kParameterCount; ++i) set.set(i, 0.25f);
    saveState(set, block);
    for (int b = 0; b < 4; ++b)
      block[static_cast<size_t>(12 + b)] = static_cast<unsigned char>(bits >> (8 * b));
    restoreState(set, block.data(), kStateBlockSize);
    for (int i = 0; i < kParameterCount; ++i) EXPECT_EQ(set.get(i), i == 3 ? 0.5f : 0.25f) << i;
  }
}

TEST(StateBlockTest, RestoreClampsAndIgnoresShortBlocks) {
  ParameterSet set;
  StateBlock block;
  saveState(set, block);
  const unsigned char half[4] = {0, 0, 0, 0x3F};
  EXPECT_EQ(std::memcmp(block.data(), half, 4), 0);

  const float values[10] = {1.5f, -0.2f, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  std::memcpy(block.data(), values, sizeof values);  // little-endian machines only build this
  restoreState(set, block.data(), kStateBlockSize - 1);
  EXPECT_EQ(set.get(0), 0.5f) << "a block short of 40 bytes is ignored";
  restoreState(set, nullptr, kStateBlockSize);
  EXPECT_EQ(set.get(0), 0.5f);
  restoreState(set, block.data(), kStateBlockSize);
  EXPECT_EQ(set.get(0), 1.0f);
  EXPECT_EQ(set.get(1), 0.0f);
  EXPECT_EQ(set.get(2), 0.3f);
}

TEST(ProgramNameTest, StartsAsTheInitialNameAndKeepsUpToItsCapacity) {
  Effect effect;
  EXPECT_EQ(effect.programName().view(), "Default");
  ProgramName name;
  EXPECT_EQ(name.view(), "");
  const std::string longName(ProgramName::kCapacity + 10, 'n');
  name.set(longName);
  EXPECT_EQ(name.view(), longName.substr(0, ProgramName::kCapacity));
  name.set(std::string_view("ab\0cd", 5));
  EXPECT_EQ(name.view(), "ab") << "a name ends at its terminator";
}

}  // namespace
}  // namespace tarnwick::core
