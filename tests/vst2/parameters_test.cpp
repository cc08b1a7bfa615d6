// Parameters, the saved state block and the program name, as a host reaches
// them through the record and the dispatcher.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/guarded_memory.h"
#include "tests/support/vst2_host.h"

namespace tarnwick::testing {
namespace {

using namespace vst;

// Checks how parameter values, the state block and the program name travel between host and
// instance. Values go in singly through the record or together as a block of 40 bytes, ten 32-bit
// floats with the low byte first, and are read back by either way. The two ways differ on purpose
// in these tests: setting keeps a value as given, while restoring clamps it to 0 to 1. Expected
// blocks are built here by shifting bits, so they depend neither on the plug-in nor on the
// machine's byte order.
std::vector<unsigned char> blockOf(const std::vector<float>& values) {
  std::vector<unsigned char> block;
  for (float v : values) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    // For 0.5f the bits are 0x3F000000, which gives the bytes 00 00 00 3F.
    for (int i = 0; i < 4; ++i) block.push_back(static_cast<unsigned char>(bits >> (8 * i)));
  }
  return block;
}

// Comparing bits tells 0.0 from -0.0, which compare equal as floats.
uint32_t bitsOf(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return bits;
}

class ParametersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PluginModule::get().loaded()) << PluginModule::get().loadError();
    TestHost::reset();
    ASSERT_TRUE(instance);
  }

  // Takes the block by value because the dispatcher wants a writable pointer, and the caller's
  // copy stays fit for comparing. The size is passed apart from the vector and must not exceed
  // what it holds. The preset flag travels as the index.
  VstIntPtr restore(std::vector<unsigned char> block, VstIntPtr byteSize, bool isPreset = false) {
    return instance.dispatch(effSetChunk, isPreset ? 1 : 0, byteSize, block.data());
  }

  // Built with the fixture, so before SetUp runs, which then checks it. Each test gets a new
  // fixture and with it an instance at its defaults.
  Instance instance;
};

TEST_F(ParametersTest, FreshInstanceHasTheTableAtDefaults) {
  const char* names[] = {"Hell",    "Fizz",   "Pick",   "Satan", "Danger",
                         "Crtical", "H Meat", "L Meat", "Swing", "Rarely"};
  for (VstInt32 i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(instance.getParameter(i), 0.5f);
    EXPECT_EQ(instance.text(effGetParamName, i), names[i]);
    EXPECT_EQ(instance.text(effGetParamLabel, i), "");
    EXPECT_EQ(instance.text(effGetParamDisplay, i), "0.500000");
  }
}

TEST_F(ParametersTest, OutsideTheSetNothingIsStoredOrWritten) {
  // The lowest 32-bit value is written as a difference because 2147483648 does not fit an int
  // before the minus is applied.
  for (VstInt32 index : {-1, 10, 12, -2147483647 - 1, 2147483647}) {
    SCOPED_TRACE(index);
    instance.setParameter(index, 0.3f);
    EXPECT_EQ(instance.getParameter(index), 0.0f);
    for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
      // All 16 bytes are compared afterwards, so even a lone terminator written at the front would
      // show.
      const char before[16] = "untouched text";
      char buffer[16];
      std::memcpy(buffer, before, sizeof buffer);
      instance.dispatch(opcode, index, 0, buffer);
      EXPECT_EQ(std::memcmp(buffer, before, sizeof buffer), 0) << "opcode " << opcode;
    }
  }
  // None of the bad indices was wrapped or clamped onto a real parameter.
  for (VstInt32 i = 0; i < 10; ++i) EXPECT_EQ(instance.getParameter(i), 0.5f);
}

TEST_F(ParametersTest, ValuesAreStoredAsGivenAndShownTruncated) {
  struct Case {
    float value;
    const char* display;
  };
  // The display cuts after six decimals and does not round. 0.7f is really about 0.69999999, so it
  // shows 0.699999, where rounding would give 0.700000; 0.1f lies just above 0.1 and keeps its
  // digits.
  const Case cases[] = {
      {0.0f, "0.000000"},  {0.5f, "0.500000"},  {1.0f, "1.000000"},
      {0.25f, "0.250000"}, {0.1f, "0.100000"},  {0.7f, "0.699999"},
      {0.9f, "0.899999"},  {0.01f, "0.009999"}, {0.000001f, "0.000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    instance.setParameter(2, c.value);
    EXPECT_EQ(bitsOf(instance.getParameter(2)), bitsOf(c.value));
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    instance.dispatch(effGetParamDisplay, 2, 0, buffer);
    EXPECT_STREQ(buffer, c.display);
    EXPECT_EQ(buffer[9], 'x');  // eight characters and the terminator, no more
  }
  // No clamp on set: out-of-range and not-a-number values are kept.
  instance.setParameter(3, 1.5f);
  EXPECT_EQ(instance.getParameter(3), 1.5f);
  instance.setParameter(4, -0.25f);
  EXPECT_EQ(instance.getParameter(4), -0.25f);
  instance.setParameter(5, std::numeric_limits<float>::quiet_NaN());
  // NaN is unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(instance.getParameter(5)));
  EXPECT_EQ(instance.text(effGetParamDisplay, 5), "nan");
}

TEST_F(ParametersTest, FreshStateIsTenHalves) {
  for (bool isPreset : {false, true}) {
    void* data = nullptr;
    // The instance stores the address of its block in data and answers the size; the test only
    // reads the block and does not free it.
    EXPECT_EQ(instance.dispatch(effGetChunk, isPreset ? 1 : 0, 0, &data), 40);
    ASSERT_NE(data, nullptr);
    const std::vector<unsigned char> expected = blockOf(std::vector<float>(10, 0.5f));
    EXPECT_EQ(std::memcmp(data, expected.data(), 40), 0);
    // Checks the helper too: the high byte of 0.5f must come last in its word, so a byte order
    // mistake in blockOf does not go unseen.
    EXPECT_EQ(expected[3], 0x3F);
  }
}

TEST_F(ParametersTest, SaveCarriesValuesBitForBitAndRestoreClamps) {
  instance.setParameter(3, 1.5f);
  instance.setParameter(7, 0.3f);
  const std::vector<unsigned char> saved = instance.chunk();
  ASSERT_EQ(saved.size(), 40u);
  std::vector<float> expected(10, 0.5f);
  expected[3] = 1.5f;
  expected[7] = 0.3f;
  // The 1.5 is saved as it stands, although it is out of range; clamping waits until the restore.
  EXPECT_EQ(saved, blockOf(expected));
  EXPECT_EQ(instance.chunk(true), saved);  // isPreset changes nothing

  // The answer is 0 for a block that is taken and, in a later test, for one that is refused, so
  // only reading the values back tells them apart.
  EXPECT_EQ(restore(saved, 40), 0);
  EXPECT_EQ(instance.getParameter(3), 1.0f);
  EXPECT_EQ(instance.getParameter(7), 0.3f);
}

TEST_F(ParametersTest, RestoreClampsIntoTheUnitRangeAndTakesNaNAsTheDefault) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> block = {1.5f, -0.2f, 0.3f, inf, -inf, -0.0f, nan, 1.0f, 0.0f, 0.5f};
  // Infinities land on the ends of the range and NaN on 0.5. Negative zero is not below zero, so
  // it keeps its sign, which the comparison by bytes would notice losing.
  const std::vector<float> expected = {1.0f, 0.0f, 0.3f, 1.0f, 0.0f, -0.0f, 0.5f, 1.0f, 0.0f, 0.5f};
  for (bool isPreset : {false, true}) {
    // Sets everything to 0.75, a value missing from the expected list, so an entry the restore
    // skipped would show. Without it the second round would start with the right result already in
    // place.
    instance.dispatch(effSetChunk, 0, 40, blockOf(std::vector<float>(10, 0.75f)).data());
    EXPECT_EQ(restore(blockOf(block), 40, isPreset), 0);
    EXPECT_EQ(instance.chunk(), blockOf(expected));
  }
}

TEST_F(ParametersTest, RestoreUsesTheFirstFortyBytesOfALongerBlock) {
  // Sixteen floats make 64 bytes. The six zeros at the end would end up in the state if the last
  // forty bytes were taken instead.
  std::vector<unsigned char> block = blockOf({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f,
                                              1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
  ASSERT_EQ(block.size(), 64u);
  EXPECT_EQ(restore(block, 64), 0);
  block.resize(40);
  EXPECT_EQ(instance.chunk(), block);
}

TEST_F(ParametersTest, ShortOrMissingBlockChangesNothingAndIsReadNoFurther) {
  instance.setParameter(1, 0.125f);
  const std::vector<unsigned char> before = instance.chunk();
  // 39 is one byte short of a full state. The -40 would pass for a huge size if it were compared
  // as unsigned.
  for (VstIntPtr size : {39, 1, 0, -40}) {
    SCOPED_TRACE(size);
    // Sizes 0 and -40 still get a block of one byte, so the pointer is valid and the size alone
    // must cause the refusal.
    const size_t given = size > 0 ? static_cast<size_t>(size) : 1;
    host::GuardedBlock guarded(given);  // touching byte `given` would fault
    // Zeros differ from the values held, 0.125 and 0.5, so any float taken from this block would
    // change the saved state.
    std::memset(guarded.data(), 0, given);
    EXPECT_EQ(instance.dispatch(effSetChunk, 0, size, guarded.data()), 0);
    EXPECT_EQ(instance.chunk(), before);
  }
  EXPECT_EQ(instance.dispatch(effSetChunk, 0, 40, nullptr), 0);
  EXPECT_EQ(instance.chunk(), before);
}

TEST_F(ParametersTest, SaveRestoreSaveIsStableForInRangeValues) {
  // Ten different values from 0 to 1, both ends included, so swapped positions would show.
  for (VstInt32 i = 0; i < 10; ++i) instance.setParameter(i, static_cast<float>(i) / 9.0f);
  const std::vector<unsigned char> first = instance.chunk();
  // Restoring into a second instance proves that the values come from the block and not from what
  // the first one still holds.
  Instance other;
  ASSERT_TRUE(other);
  std::vector<unsigned char> copy = first;
  other.dispatch(effSetChunk, 0, 40, copy.data());
  EXPECT_EQ(other.chunk(), first);
}

TEST_F(ParametersTest, ProgramNameIsDefaultAndCutToTwentyFour) {
  EXPECT_EQ(instance.text(effGetProgramName), "Default");
  std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
  instance.dispatch(effSetProgramName, 0, 0, thirty.data());
  char buffer[40];
  std::memset(buffer, 'x', sizeof buffer);
  instance.dispatch(effGetProgramName, 0, 0, buffer);
  EXPECT_STREQ(buffer, "abcdefghijklmnopqrstuvwx");
  // The 24 letters fill bytes 0 to 23 and the terminator byte 24, so byte 25 is the first that
  // must stay untouched.
  EXPECT_EQ(buffer[25], 'x');

  // Not part of the saved state: a restore leaves it alone.
  restore(blockOf(std::vector<float>(10, 0.25f)), 40);
  EXPECT_EQ(instance.text(effGetProgramName), "abcdefghijklmnopqrstuvwx");

  // Selecting a program among none changes nothing.
  instance.dispatch(effSetProgram, 0, 3);
  EXPECT_EQ(instance.dispatch(effGetProgram), 0);
  EXPECT_EQ(instance.text(effGetProgramName), "abcdefghijklmnopqrstuvwx");
}

TEST_F(ParametersTest, UnterminatedProgramNameIsReadNoFurtherThanTwentyFour) {
  // The block holds exactly 24 letters and no terminator, and reading a 25th byte would fault. The
  // limit must therefore be tested before the next byte is read; measuring the length first would
  // run off the end.
  host::GuardedBlock guarded(24);
  std::memset(guarded.data(), 'n', 24);
  instance.dispatch(effSetProgramName, 0, 0, guarded.data());
  EXPECT_EQ(instance.text(effGetProgramName), std::string(24, 'n'));
}

}  // namespace
}  // namespace tarnwick::testing
