// The component's answers to a host setting it up: its buses and speaker
// arrangements, sample sizes, latency and tail, the processing set-up, and
// its state through every kind of stream.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "vst3/v3_additions.h"
#include "vst3_host.h"

namespace tarnwick::testing::vst3 {
namespace {

// Calls a newly made plug-in through the interface tables a host uses and checks each answer, from
// the bus layout to the saved state. A fixture object is built for every test, so tests share no
// plug-in state. Interface calls pass the object itself as first argument, as C tables require.
// State tests move bytes through a MemoryStream that can be told to give little, fail or
// misreport, and compare the result with blocks that blockOf builds from floats, so both values
// and byte layout are held fixed.
class Vst3ComponentTest : public ::testing::Test {
 protected:
  // The plugin member is constructed before this runs, so these asserts judge a finished attempt.
  // A fatal failure here makes GoogleTest skip the test body, which is why the bodies use the
  // plug-in's pointers unchecked.
  void SetUp() override {
    ASSERT_TRUE(Vst3Module::get().loaded()) << Vst3Module::get().loadError();
    ASSERT_TRUE(plugin);
  }
  Plugin plugin;
};

// Shifting out the low byte first gives little-endian bytes on any machine: 0.5f has the bits
// 0x3F000000 and becomes 00 00 00 3F. memcpy reads the bits without breaking the aliasing rules.
std::vector<unsigned char> blockOf(const std::vector<float>& values) {
  std::vector<unsigned char> bytes;
  for (float v : values) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(bits >> (8 * i)));
  }
  return bytes;
}

// Ten floats of four bytes make the 40-byte block of an untouched plug-in. Failed restores are
// compared with it too.
const std::vector<unsigned char> kDefaultBlock = blockOf(std::vector<float>(10, 0.5f));

TEST_F(Vst3ComponentTest, HasOneStereoAudioBusEachWayAndNoEventBus) {
  v3_component** c = plugin.component;
  EXPECT_EQ(v3_cpp_obj(c)->get_bus_count(c, V3_AUDIO, V3_INPUT), 1);
  EXPECT_EQ(v3_cpp_obj(c)->get_bus_count(c, V3_AUDIO, V3_OUTPUT), 1);
  EXPECT_EQ(v3_cpp_obj(c)->get_bus_count(c, V3_EVENT, V3_INPUT), 0);
  EXPECT_EQ(v3_cpp_obj(c)->get_bus_count(c, V3_EVENT, V3_OUTPUT), 0);
  for (int32_t direction : {V3_INPUT, V3_OUTPUT}) {
    v3_bus_info info{};
    ASSERT_EQ(v3_cpp_obj(c)->get_bus_info(c, V3_AUDIO, direction, 0, &info), V3_OK);
    EXPECT_EQ(info.media_type, V3_AUDIO);
    EXPECT_EQ(info.direction, direction);
    EXPECT_EQ(info.channel_count, 2);
    EXPECT_EQ(info.bus_type, V3_MAIN);
    // Compared for equality, so any further flag on the bus fails the test as well.
    EXPECT_EQ(info.flags, static_cast<uint32_t>(V3_DEFAULT_ACTIVE));
    EXPECT_EQ(fromUtf16(info.bus_name), direction == V3_INPUT ? "Input" : "Output");
    // Index 1 is the first past the single audio bus. The event query after it fails even at index
    // 0, because that bus count is zero.
    EXPECT_EQ(v3_cpp_obj(c)->get_bus_info(c, V3_AUDIO, direction, 1, &info), V3_INVALID_ARG);
    EXPECT_EQ(v3_cpp_obj(c)->get_bus_info(c, V3_EVENT, direction, 0, &info), V3_INVALID_ARG);
    EXPECT_EQ(v3_cpp_obj(c)->activate_bus(c, V3_AUDIO, direction, 0, 1), V3_OK);
    EXPECT_EQ(v3_cpp_obj(c)->activate_bus(c, V3_AUDIO, direction, 1, 1), V3_INVALID_ARG);
  }
  EXPECT_EQ(v3_cpp_obj(c)->get_bus_info(c, V3_AUDIO, V3_INPUT, 0, nullptr), V3_INVALID_ARG);
}

TEST_F(Vst3ComponentTest, TakesStereoInAndOutOnlyAndSaysSo) {
  v3_audio_processor** p = plugin.processor;
  const v3_speaker_arrangement stereo = V3_SPEAKER_ARR_STEREO;
  const v3_speaker_arrangement mono = V3_SPEAKER_C;
  const v3_speaker_arrangement surround =
      V3_SPEAKER_L | V3_SPEAKER_R | V3_SPEAKER_C | V3_SPEAKER_LFE | V3_SPEAKER_LS | V3_SPEAKER_RS;
  struct Case {
    std::vector<v3_speaker_arrangement> inputs, outputs;
    v3_result answer;
  };
  // Only the first row is accepted. The others differ from it either in the speakers of a bus or
  // in the number of buses, and both kinds of mismatch get V3_FALSE, not an argument error.
  const Case cases[] = {
      {{stereo}, {stereo}, V3_OK},
      {{mono}, {mono}, V3_FALSE},
      {{mono}, {stereo}, V3_FALSE},
      {{stereo}, {mono}, V3_FALSE},
      {{surround}, {surround}, V3_FALSE},
      {{stereo, stereo}, {stereo}, V3_FALSE},  // a side-chain input
      {{}, {stereo}, V3_FALSE},
      {{stereo}, {}, V3_FALSE},
  };
  for (const Case& c : cases) {
    // The cases are const while the call is given writable arrays, so each round hands over
    // copies. For an empty list data() may be null, which has to be accepted together with a count
    // of zero; null with a count of one, checked after the loop, is an invalid argument.
    std::vector<v3_speaker_arrangement> in = c.inputs, out = c.outputs;
    EXPECT_EQ(v3_cpp_obj(p)->set_bus_arrangements(p, in.data(), static_cast<int32_t>(in.size()),
                                                  out.data(), static_cast<int32_t>(out.size())),
              c.answer)
        << in.size() << " in, " << out.size() << " out";
  }
  EXPECT_EQ(v3_cpp_obj(p)->set_bus_arrangements(p, nullptr, 1, nullptr, 1), V3_INVALID_ARG);
  for (int32_t direction : {V3_INPUT, V3_OUTPUT}) {
    // Starts at zero so that a call answering V3_OK without writing fails the comparison with
    // stereo.
    v3_speaker_arrangement arrangement = 0;
    EXPECT_EQ(v3_cpp_obj(p)->get_bus_arrangement(p, direction, 0, &arrangement), V3_OK);
    EXPECT_EQ(arrangement, stereo) << "a refused arrangement leaves stereo in place";
    EXPECT_EQ(v3_cpp_obj(p)->get_bus_arrangement(p, direction, 1, &arrangement), V3_INVALID_ARG);
  }
}

TEST_F(Vst3ComponentTest, ProcessesBothSampleSizesWithNoLatencyOrTail) {
  v3_audio_processor** p = plugin.processor;
  EXPECT_EQ(v3_cpp_obj(p)->can_process_sample_size(p, V3_SAMPLE_32), V3_OK);
  EXPECT_EQ(v3_cpp_obj(p)->can_process_sample_size(p, V3_SAMPLE_64), V3_OK);
  // A size that is neither constant is answered with a plain no here, whereas setup_processing
  // treats such a size as an invalid argument.
  EXPECT_EQ(v3_cpp_obj(p)->can_process_sample_size(p, 2), V3_FALSE);
  EXPECT_EQ(v3_cpp_obj(p)->get_latency_samples(p), 0u);
  EXPECT_EQ(v3_cpp_obj(p)->get_tail_samples(p), 0u);
}

TEST_F(Vst3ComponentTest, RefusesASetUpWithARateNoFloatHoldsOrAnUnknownSampleSize) {
  v3_audio_processor** p = plugin.processor;
  // The last two are finite and positive as doubles but not usable as floats: 1e300 is above the
  // float maximum of about 3.4e38, and 1e-300 turns into zero. A test for finite and positive made
  // on the double alone would let both through.
  const double kBad[] = {0.0,
                         -44100.0,
                         std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity(),
                         1e300,
                         1e-300};
  for (double rate : kBad) {
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, 512, rate};
    EXPECT_EQ(v3_cpp_obj(p)->setup_processing(p, &setup), V3_INVALID_ARG) << rate;
  }
  // The rate is good here, so only the sample size can cause the refusal. Changing just that field
  // below makes the same set-up acceptable.
  v3_process_setup setup{V3_REALTIME, 7, 512, 48000.0};
  EXPECT_EQ(v3_cpp_obj(p)->setup_processing(p, &setup), V3_INVALID_ARG);
  EXPECT_EQ(v3_cpp_obj(p)->setup_processing(p, nullptr), V3_INVALID_ARG);
  setup.symbolic_sample_size = V3_SAMPLE_64;
  EXPECT_EQ(v3_cpp_obj(p)->setup_processing(p, &setup), V3_OK);
}

TEST_F(Vst3ComponentTest, SavesTheFortyByteStateBlock) {
  EXPECT_EQ(plugin.state(), kDefaultBlock) << "ten times 0.5, little-endian";
  // A stream that takes a byte at a time still gets all of it.
  MemoryStream stream;
  // Forces the writer to go on from where the last call stopped. The 40 calls expected below also
  // rule out an extra one after the last byte.
  stream.mostPerCall = 1;
  ASSERT_EQ(v3_cpp_obj(plugin.component)->get_state(plugin.component, stream.stream()), V3_OK);
  EXPECT_EQ(stream.bytes, kDefaultBlock);
  EXPECT_EQ(stream.calls, 40);
  // One that fails part-way reports failure.
  MemoryStream failing;
  // 17 lies inside the 40 bytes, so the failure comes before the block is complete.
  failing.failsFrom = 17;
  EXPECT_EQ(v3_cpp_obj(plugin.component)->get_state(plugin.component, failing.stream()), V3_FALSE);
  EXPECT_EQ(v3_cpp_obj(plugin.component)->get_state(plugin.component, nullptr), V3_INVALID_ARG);
}

// A restore reads until it has 40 bytes; a stream that ends or fails first
// leaves the state as it was and the call fails, whatever the stream gave.
TEST_F(Vst3ComponentTest, RestoresOnlyAWholeBlockFromAnyStream) {
  // The first two values lie outside 0 to 1 and must come back as 1.0 and 0.0, as the clamped
  // block has them. The last value differs from the default, so a restore that missed the final
  // four bytes would show.
  const std::vector<unsigned char> restored =
      blockOf({1.5f, -0.2f, 0.3f, 0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.75f});
  const std::vector<unsigned char> clamped =
      blockOf({1.0f, 0.0f, 0.3f, 0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.75f});
  std::vector<unsigned char> longer = restored;
  longer.resize(64, 0xEE);
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    size_t mostPerCall;
    size_t failsFrom;
    bool claimsMore;
    v3_result answer;
  };
  // Seven does not divide 40: five reads bring 35 bytes and the sixth brings 5. The short rows
  // lack a single byte. In the last row the stream reports more than was asked for, and a reader
  // that added that count to its offset would run past its buffer, so it must count as a failure.
  const Case cases[] = {
      {"whole", restored, SIZE_MAX, SIZE_MAX, false, V3_OK},
      {"one byte at a time", restored, 1, SIZE_MAX, false, V3_OK},
      {"seven at a time", restored, 7, SIZE_MAX, false, V3_OK},
      {"longer", longer, SIZE_MAX, SIZE_MAX, false, V3_OK},
      {"empty", {}, SIZE_MAX, SIZE_MAX, false, V3_FALSE},
      {"short", {restored.begin(), restored.begin() + 39}, SIZE_MAX, SIZE_MAX, false, V3_FALSE},
      {"short, a byte at a time",
       {restored.begin(), restored.begin() + 39},
       1,
       SIZE_MAX,
       false,
       V3_FALSE},
      {"failing at once", restored, SIZE_MAX, 0, false, V3_FALSE},
      {"failing part-way", restored, 5, 20, false, V3_FALSE},
      {"claiming more than asked", restored, SIZE_MAX, SIZE_MAX, true, V3_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new plug-in for each case, since a refused restore is recognised by the default block
    // still being there; a shared one would keep the values of an earlier case.
    Plugin fresh;
    ASSERT_TRUE(fresh);
    MemoryStream stream(c.bytes);
    stream.mostPerCall = c.mostPerCall;
    stream.failsFrom = c.failsFrom;
    stream.claimsMoreThanAsked = c.claimsMore;
    EXPECT_EQ(fresh.setState(stream), c.answer);
    EXPECT_EQ(fresh.state(), c.answer == V3_OK ? clamped : kDefaultBlock);
    EXPECT_LE(stream.position, 40u) << "nothing past the block is read";
    // The controller follows the component.
    EXPECT_EQ(fresh.controllerValue(0), c.answer == V3_OK ? 1.0 : 0.5);
    EXPECT_EQ(fresh.controllerValue(3), c.answer == V3_OK ? 0.25 : 0.5);
  }
  EXPECT_EQ(v3_cpp_obj(plugin.component)->set_state(plugin.component, nullptr), V3_INVALID_ARG);
}

// The one restore every format shares: a value that is not a number comes
// back as the default, as it does through the VST 2.4 entry.
TEST_F(Vst3ComponentTest, TakesNotANumberFromAStateBlockAsTheDefault) {
  std::vector<unsigned char> bytes = kDefaultBlock;
  const unsigned char quietNan[4] = {0x00, 0x00, 0xC0, 0x7F};
  // Offset 8 is the third float, parameter 2. The bytes are a little-endian 0x7FC00000, a quiet
  // NaN; the other nine values are already 0.5, so the whole block must read back as the default.
  std::memcpy(bytes.data() + 8, quietNan, 4);
  MemoryStream stream(bytes);
  ASSERT_EQ(plugin.setState(stream), V3_OK);
  EXPECT_EQ(plugin.state(), kDefaultBlock);
}

}  // namespace
}  // namespace tarnwick::testing::vst3
