// The CLAP module as a host scans and drives it outside processing: the
// entry and factory, the descriptor, the ports, the parameters and their
// texts, and the state, whose bytes are the VST 2.4 plug-in's chunk.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "clap/plugin-features.h"
#include "clap_host.h"
#include "core/display_text.h"
#include "core/identity.h"
#include "core/parameter_table.h"
#include "tests/support/vst2_host.h"

namespace tarnwick::testing::clap {
namespace {

class ClapPluginTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use entry() and
  // factory() without null checks.
  void SetUp() override {
    ASSERT_TRUE(ClapModule::get().loaded()) << ClapModule::get().loadError();
  }
};

// ---- entry, factory, descriptor ----

TEST_F(ClapPluginTest, TheFactoryOffersOnePluginDescribedByTheIdentity) {
  const clap_plugin_entry_t& entry = *ClapModule::get().entry();
  EXPECT_TRUE(clap_version_is_compatible(entry.clap_version));
  EXPECT_EQ(entry.get_factory("clap.no-such-factory"), nullptr);
  const clap_plugin_factory_t* factory = ClapModule::get().factory();
  ASSERT_EQ(factory->get_plugin_count(factory), 1u);
  // With one plug-in, index 1 is the first past the end.
  EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);

  const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(clap_version_is_compatible(d->clap_version));
  EXPECT_STREQ(d->id, "quillmere.tarnwick");
  EXPECT_STREQ(d->name, core::kEffectName);
  EXPECT_STREQ(d->vendor, core::kVendorName);
  EXPECT_STREQ(d->version, core::kVersionText);
  EXPECT_STREQ(d->url, "");
  std::vector<std::string> features;
  // The feature list ends with a null pointer. The comparison below also fixes the order of the
  // features.
  for (const char* const* f = d->features; *f; ++f) features.push_back(*f);
  const std::vector<std::string> expected = {
      CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_COMPRESSOR,
      CLAP_PLUGIN_FEATURE_EQUALIZER, CLAP_PLUGIN_FEATURE_STEREO};
  EXPECT_EQ(features, expected);
}

TEST_F(ClapPluginTest, OnlyTheOwnIdWithACompatibleHostMakesAPlugin) {
  const clap_plugin_factory_t* factory = ClapModule::get().factory();
  TestHost host;
  EXPECT_EQ(factory->create_plugin(factory, &host.host, "quillmere.other"), nullptr);
  EXPECT_EQ(factory->create_plugin(factory, &host.host, nullptr), nullptr);
  EXPECT_EQ(factory->create_plugin(factory, nullptr, core::kClapId), nullptr);
  // CLAP counts versions below 1.0.0 as incompatible. This case comes last because it changes the
  // host the earlier refusals used, which must fail for their ids or the null host alone.
  host.host.clap_version = {0, 9, 0};
  EXPECT_EQ(factory->create_plugin(factory, &host.host, core::kClapId), nullptr);

  // The counterpart to the refusals: an Instance passes the descriptor's own id and a current host
  // version.
  Instance plugin;
  ASSERT_TRUE(plugin);
  EXPECT_EQ(plugin.plugin->get_extension(plugin.plugin, "clap.gui"), nullptr);
  EXPECT_EQ(plugin.latency->get(plugin.plugin), 0u);
}

TEST_F(ClapPluginTest, OneStereoPortEachWayIn64BitsAndInPlace) {
  Instance plugin;
  ASSERT_TRUE(plugin);
  for (bool isInput : {true, false}) {
    SCOPED_TRACE(isInput ? "input" : "output");
    ASSERT_EQ(plugin.ports->count(plugin.plugin, isInput), 1u);
    clap_audio_port_info_t info{}, other{};
    ASSERT_TRUE(plugin.ports->get(plugin.plugin, 0, isInput, &info));
    // The port in the other direction is fetched as well, since in_place_pair must name its id:
    // input points to output and output back to input.
    ASSERT_TRUE(plugin.ports->get(plugin.plugin, 0, !isInput, &other));
    EXPECT_EQ(info.channel_count, 2u);
    EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
    // An exact match, so a further flag on the port would fail here too.
    EXPECT_EQ(info.flags, CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS);
    EXPECT_EQ(info.in_place_pair, other.id);
    EXPECT_NE(info.id, other.id);
    EXPECT_GT(std::strlen(info.name), 0u);
    EXPECT_FALSE(plugin.ports->get(plugin.plugin, 1, isInput, &info));
    EXPECT_FALSE(plugin.ports->get(plugin.plugin, 0, isInput, nullptr));
  }
}

// ---- parameters ----

TEST_F(ClapPluginTest, TenAutomatableParametersFromTheTable) {
  Instance plugin;
  ASSERT_TRUE(plugin);
  ASSERT_EQ(plugin.params->count(plugin.plugin), 10u);
  for (uint32_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    clap_param_info_t info;
    // The fill makes a field the plug-in forgets to write visible: a skipped cookie would not be
    // null and a skipped module name would not be empty.
    std::memset(&info, 0x55, sizeof info);
    ASSERT_TRUE(plugin.params->get_info(plugin.plugin, i, &info));
    // Ids equal indices, which the other tests rely on when they pass 0 to 9 as ids.
    EXPECT_EQ(info.id, i);
    EXPECT_EQ(info.flags, static_cast<clap_param_info_flags>(CLAP_PARAM_IS_AUTOMATABLE));
    EXPECT_EQ(info.cookie, nullptr);
    EXPECT_EQ(std::string(info.name), core::kParameterTable[i].name);
    EXPECT_STREQ(info.module, "");
    EXPECT_EQ(info.min_value, 0.0);
    EXPECT_EQ(info.max_value, 1.0);
    EXPECT_EQ(info.default_value, 0.5);
    EXPECT_EQ(plugin.value(i), 0.5);
  }
  clap_param_info_t info;
  EXPECT_FALSE(plugin.params->get_info(plugin.plugin, 10, &info));
  // 7.0 lies outside the range, so finding it unchanged shows that a refused call wrote nothing.
  // Id 10 is the first unknown one.
  double value = 7.0;
  EXPECT_FALSE(plugin.params->get_value(plugin.plugin, 10, &value));
  EXPECT_EQ(value, 7.0);
}

// Gives "(none)" when the plug-in refuses. The buffer is filled with x so that the terminator has
// to come from the plug-in and not from leftover zeros. capacity must not exceed the 64 bytes of
// the array.
std::string textOf(Instance& plugin, clap_id id, double value, uint32_t capacity = 64) {
  char text[64];
  std::memset(text, 'x', sizeof text);
  if (!plugin.params->value_to_text(plugin.plugin, id, value, text, capacity)) return "(none)";
  return text;
}

// The text of a value is the core's display of the float it is stored as,
// and the text read back gives that float: display(parse(t)) == t.
TEST_F(ClapPluginTest, TextsBothWaysGiveEachOtherBack) {
  Instance plugin;
  ASSERT_TRUE(plugin);
  // The last two are the largest float below 1 and the smallest float above 0, where rounding in
  // either direction would show most easily.
  for (float v : {0.0f, 1e-7f, 0.1f, 0.25f, 0.5f, 0.7f, 0.699999f, 0.999999f, 1.0f,
                  std::nextafter(1.0f, 0.0f), std::nextafter(0.0f, 1.0f)}) {
    SCOPED_TRACE(v);
    const std::string text = textOf(plugin, 3, v);
    EXPECT_EQ(text, core::displayText(v).view());
    double parsed = -1.0;
    ASSERT_TRUE(plugin.params->text_to_value(plugin.plugin, 3, text.c_str(), &parsed));
    // Texts are compared, not values, because many floats share one six-decimal text.
    EXPECT_EQ(textOf(plugin, 3, parsed), text);
    EXPECT_EQ(static_cast<double>(static_cast<float>(parsed)), parsed) << "a float's value";
  }
  // The float nearest 0.7 is about 0.69999999, and the display cuts after six decimals instead of
  // rounding, which would give 0.700000.
  EXPECT_EQ(textOf(plugin, 0, 0.7), "0.699999");
  EXPECT_EQ(textOf(plugin, 0, 2.0), "1.000000") << "held to the range";
  double parsed = 0.0;
  ASSERT_TRUE(plugin.params->text_to_value(plugin.plugin, 0, "0.699999", &parsed));
  // The float nearest 0.699999 is about 0.69999897, which would display as 0.699998. The parse
  // must therefore give the next float up, about 0.69999903, for the text to come back the same.
  EXPECT_EQ(parsed, static_cast<double>(std::nextafter(0.699999f, 1.0f)));
}

TEST_F(ClapPluginTest, TextsThatCannotBeGivenAreRefused) {
  Instance plugin;
  ASSERT_TRUE(plugin);
  EXPECT_EQ(textOf(plugin, 10, 0.5), "(none)");
  EXPECT_EQ(textOf(plugin, 0, std::numeric_limits<double>::quiet_NaN()), "(none)");
  EXPECT_EQ(textOf(plugin, 0, std::numeric_limits<double>::infinity()), "(none)");
  // "0.500000" has eight characters, so nine bytes are the least that hold it with its terminator.
  EXPECT_EQ(textOf(plugin, 0, 0.5, 9), "0.500000") << "the text and its terminator fit";
  EXPECT_EQ(textOf(plugin, 0, 0.5, 8), "(none)") << "a cut text would not read back";
  EXPECT_EQ(textOf(plugin, 0, 0.5, 0), "(none)");
  EXPECT_FALSE(plugin.params->value_to_text(plugin.plugin, 0, 0.5, nullptr, 64));

  // Unlike value_to_text, which holds 2.0 to 1, parsing refuses numbers out of range. "0x1p-1" is
  // 0.5 in C's hexadecimal notation and is refused as well, so a bare strtod would not do.
  for (const char* text : {"", "abc", "1.5", "-0.1", "0.5.1", "nan", "0x1p-1"}) {
    double value = 7.0;
    EXPECT_FALSE(plugin.params->text_to_value(plugin.plugin, 0, text, &value)) << text;
    EXPECT_EQ(value, 7.0) << text;
  }
  double value = 7.0;
  EXPECT_FALSE(plugin.params->text_to_value(plugin.plugin, 10, "0.5", &value));
  EXPECT_FALSE(plugin.params->text_to_value(plugin.plugin, 0, nullptr, &value));
  EXPECT_FALSE(plugin.params->text_to_value(plugin.plugin, 0, "0.5", nullptr));
}

// ---- state ----

const float kValues[10] = {0.0f, 1.0f, 0.25f, 0.75f, 0.5f, 0.9f, 0.1f, 0.6f, 0.4f, 0.8f};

// Goes through flush, so it works on an instance that was never activated. values must point to
// ten floats, indexed by parameter id.
void setAll(Instance& plugin, const float* values) {
  EventList events;
  for (clap_id p = 0; p < 10; ++p) events.addValue(0, p, values[p]);
  plugin.flush(events);
}

TEST_F(ClapPluginTest, TheStateIsTheVst2ChunkAndRoundTripsByteForByte) {
  // Inside this namespace testing:: means tarnwick::testing, whose Instance and TestHost are the
  // VST 2.4 ones; the unqualified names are the CLAP ones. GoogleTest is written ::testing.
  ASSERT_TRUE(testing::PluginModule::get().loaded()) << testing::PluginModule::get().loadError();
  Instance plugin;
  ASSERT_TRUE(plugin);
  setAll(plugin, kValues);
  testing::TestHost::reset();
  testing::Instance vst2;
  ASSERT_TRUE(vst2);
  for (int32_t p = 0; p < 10; ++p) vst2.setParameter(p, kValues[p]);
  const std::vector<unsigned char> state = plugin.state();
  // Ten parameters of four bytes each.
  EXPECT_EQ(state.size(), 40u);
  EXPECT_EQ(state, vst2.chunk());

  // A new instance starts with its parameters at 0.5, so matching values can only have come from
  // the load.
  Instance other;
  ASSERT_TRUE(other.load(state));
  EXPECT_EQ(other.state(), state);
  for (clap_id p = 0; p < 10; ++p) EXPECT_EQ(other.value(p), static_cast<double>(kValues[p]));

  // The stream may take the block a byte at a time; a failing one fails.
  WriteStream bytewise;
  // save must carry on after a partial write: here it takes 40 calls of one byte each.
  bytewise.mostPerCall = 1;
  EXPECT_TRUE(plugin.stateExt->save(plugin.plugin, &bytewise.stream));
  EXPECT_EQ(bytewise.bytes, state);
  WriteStream failing;
  // The stream accepts 20 of the 40 bytes and then returns -1, which save has to report.
  failing.failsFrom = 20;
  EXPECT_FALSE(plugin.stateExt->save(plugin.plugin, &failing.stream));
}

// Not-a-number loads as the default, values out of range are held to it:
// the same restore as every format's.
TEST_F(ClapPluginTest, ALoadedStateIsClampedAsEveryFormatsRestore) {
  Instance plugin;
  ASSERT_TRUE(plugin);
  // One kind of bad value per slot: -1 becomes 0, while 2 and infinity become 1. The 0.3 entries
  // show that a value in range passes unchanged beside them.
  const float block[10] = {std::numeric_limits<float>::quiet_NaN(),
                           -1.0f,
                           2.0f,
                           std::numeric_limits<float>::infinity(),
                           0.3f,
                           0.3f,
                           0.3f,
                           0.3f,
                           0.3f,
                           0.3f};
  std::vector<unsigned char> bytes(40);
  std::memcpy(bytes.data(), block, 40);
  ASSERT_TRUE(plugin.load(bytes));
  EXPECT_EQ(plugin.value(0), 0.5);
  EXPECT_EQ(plugin.value(1), 0.0);
  EXPECT_EQ(plugin.value(2), 1.0);
  EXPECT_EQ(plugin.value(3), 1.0);
  EXPECT_EQ(plugin.value(4), static_cast<double>(0.3f));
}

// A stream that does not give 40 bytes leaves the state as it was and the
// load fails; one that gives them in pieces, or more than 40, is read to the
// block's end and no further.
TEST_F(ClapPluginTest, OnlyAWholeBlockLoads) {
  // size is the length of the stream's content; the next three fields are copied to the ReadStream
  // members that shape its reads, and loads is the expected result.
  struct Case {
    const char* what;
    size_t size;
    size_t mostPerCall;
    size_t failsFrom;
    bool claimsMore;
    bool loads;
  };
  // Seven bytes a call takes six reads, five of 7 and one of 5. Failing part-way gives 24 bytes in
  // three reads and then -1. Claiming more returns one more than the size asked for, which must be
  // refused although the bytes themselves were delivered.
  const Case cases[] = {
      {"whole", 40, SIZE_MAX, SIZE_MAX, false, true},
      {"a byte a call", 40, 1, SIZE_MAX, false, true},
      {"seven bytes a call", 40, 7, SIZE_MAX, false, true},
      {"longer", 41, SIZE_MAX, SIZE_MAX, false, true},
      {"empty", 0, SIZE_MAX, SIZE_MAX, false, false},
      {"one byte", 1, SIZE_MAX, SIZE_MAX, false, false},
      {"short", 39, SIZE_MAX, SIZE_MAX, false, false},
      {"short, a byte a call", 39, 1, SIZE_MAX, false, false},
      {"failing at once", 40, SIZE_MAX, 0, false, false},
      {"failing part-way", 40, 8, 24, false, false},
      {"claiming more than asked", 40, SIZE_MAX, SIZE_MAX, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Instance plugin;
    ASSERT_TRUE(plugin);
    // Values that differ from the default let the failing cases tell an untouched state from one
    // that was reset.
    setAll(plugin, kValues);
    const std::vector<unsigned char> before = plugin.state();
    std::vector<unsigned char> bytes(c.size);
    // In little-endian order the bytes 00 00 00 3F are the float 0x3F000000, which is 0.5. Being
    // in range, it is saved again bit for bit.
    for (size_t i = 0; i < c.size; ++i) bytes[i] = i % 4 == 3 ? 0x3F : 0x00;  // 0.5 each
    ReadStream stream(bytes);
    stream.mostPerCall = c.mostPerCall;
    stream.failsFrom = c.failsFrom;
    stream.claimsMoreThanAsked = c.claimsMore;
    // This overload takes the test's own stream, so its position can be inspected afterwards.
    EXPECT_EQ(plugin.load(stream), c.loads);
    EXPECT_LE(stream.position, 40u) << "nothing past the block is read";
    if (c.loads) {
      // The 41-byte case has one byte that belongs to no parameter, so only the first 40 are
      // compared.
      EXPECT_EQ(plugin.state(), std::vector<unsigned char>(bytes.begin(), bytes.begin() + 40));
    } else {
      // Bytes read before the failure, such as the 39 of a short stream, must not have reached the
      // parameters.
      EXPECT_EQ(plugin.state(), before);
    }
  }
  Instance plugin;
  ASSERT_TRUE(plugin);
  EXPECT_FALSE(plugin.stateExt->load(plugin.plugin, nullptr));
  EXPECT_FALSE(plugin.stateExt->save(plugin.plugin, nullptr));
}

}  // namespace
}  // namespace tarnwick::testing::clap
