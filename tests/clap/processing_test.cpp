// Processing through the CLAP module against the VST 2.4 module, both loaded
// in this program: the fixed renders pinned by the same digests as the other
// formats', and parameter events inside one process call against a VST 2.4
// render that sets the same values between calls split at the same frames.
// Also flush, activation, reset, a state loaded while active, and calls a
// host should not make.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "clap_host.h"
#include "tests/support/render_digest.h"
#include "tests/support/vst2_split_render.h"

namespace tarnwick::testing::clap {
namespace {

namespace rd = render_digest;
using testing::Vst2Change;

class ClapProcessingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ClapModule::get().loaded()) << ClapModule::get().loadError();
    ASSERT_TRUE(testing::PluginModule::get().loaded()) << testing::PluginModule::get().loadError();
    testing::TestHost::reset();
  }
};

// ---- the fixed renders ----

class ClapRenderDigestTest : public ClapProcessingTest,
                             public ::testing::WithParamInterface<rd::Case> {
 protected:
  // A fresh instance drawn from a freshly seeded generator; the case's values
  // arrive with the first call, at its first frame.
  template <typename Sample>
  uint64_t render() {
    const rd::Case& c = GetParam();
    const rd::Input<Sample> in;
    std::vector<Sample> left(rd::kFrames), right(rd::kFrames);
    testing::seedCLibraryGenerator(rd::kSeed);
    Instance plugin;
    EXPECT_TRUE(plugin);
    if (!plugin) return 0;
    EXPECT_TRUE(plugin.activate(c.sampleRate));
    EventList first;
    for (clap_id p = 0; p < 10; ++p) first.addValue(0, p, c.parameters[p]);
    bool isFirst = true;
    rd::forEachBlock([&](size_t begin, int32_t frames) {
      EXPECT_EQ(plugin.process(in.left, in.right, left, right, begin, static_cast<uint32_t>(frames),
                               isFirst ? &first : nullptr),
                CLAP_PROCESS_CONTINUE);
      isFirst = false;
    });
    return rd::digestOf(left, right);
  }
};

TEST_P(ClapRenderDigestTest, SinglePrecision) {
  EXPECT_EQ(rd::hex(render<float>()), rd::hex(rd::expected32(GetParam())));
}

TEST_P(ClapRenderDigestTest, DoublePrecision) {
  EXPECT_EQ(rd::hex(render<double>()), rd::hex(rd::expected64(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Cases, ClapRenderDigestTest, ::testing::ValuesIn(rd::kCases),
                         [](const ::testing::TestParamInfo<rd::Case>& info) {
                           return std::string(info.param.name);
                         });

// ---- parameter events ----

struct Event {
  uint32_t time;
  clap_id parameter;
  double value;
  uint16_t type = CLAP_EVENT_PARAM_VALUE;
  uint16_t space = CLAP_CORE_EVENT_SPACE_ID;
  uint32_t size = sizeof(clap_event_param_value_t);
};

// After a lead-in call, one call of kCallFrames with the events; the VST 2.4
// render splits that call at the changes' frames instead.
constexpr float kRate = 48000.0f;
constexpr size_t kLeadIn = 1600;  // past the input's first silent run
constexpr uint32_t kCallFrames = 2400;

struct EventCase {
  const char* name;
  std::vector<Event> events;
  std::vector<Vst2Change> expected;
};
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

template <typename Sample>
std::vector<Sample> renderClap(const std::vector<Event>& events) {
  const rd::Input<Sample> in;
  std::vector<Sample> left(rd::kFrames), right(rd::kFrames);
  testing::seedCLibraryGenerator(rd::kSeed);
  Instance plugin;
  EXPECT_TRUE(plugin);
  if (!plugin) return {};
  plugin.activate(kRate);
  EXPECT_EQ(plugin.process(in.left, in.right, left, right, 0, kLeadIn), CLAP_PROCESS_CONTINUE);
  EventList list;
  for (const Event& e : events)
    list.addOther(e.time, e.space, e.type, e.size, e.parameter, e.value);
  EXPECT_EQ(plugin.process(in.left, in.right, left, right, kLeadIn, kCallFrames, &list),
            CLAP_PROCESS_CONTINUE);
  return testing::joinedChannels(left, right, kLeadIn + kCallFrames);
}

template <typename Sample>
std::vector<Sample> renderVst2(const std::vector<Vst2Change>& changes) {
  std::vector<Sample> rendered =
      testing::renderVst2Split<Sample>(kRate, kLeadIn, static_cast<int32_t>(kCallFrames), changes);
  EXPECT_FALSE(rendered.empty());
  return rendered;
}

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();
const float kAboveHalf = std::nextafter(0.5f, 1.0f);
constexpr int32_t kLast = static_cast<int32_t>(kCallFrames) - 1;

const EventCase kEventCases[] = {
    {"changes_inside_the_call",
     {{100, 0, 1.0}, {1234, 5, 0.9}, {1500, 0, 0.0}},
     {{100, 0, 1.0f}, {1234, 5, 0.9f}, {1500, 0, 0.0f}}},
    {"several_at_one_frame_in_list_order",
     {{700, 3, 0.9}, {700, 3, 0.1}, {700, 4, 0.2}, {700, 3, 0.6}},
     {{700, 3, 0.9f}, {700, 3, 0.1f}, {700, 4, 0.2f}, {700, 3, 0.6f}}},
    {"out_of_order_at_the_previous_events_time",
     {{300, 3, 0.9}, {200, 1, 0.1}, {100, 3, 0.3}, {2000, 3, 0.2}},
     {{300, 3, 0.9f}, {300, 1, 0.1f}, {300, 3, 0.3f}, {2000, 3, 0.2f}}},
    {"times_beyond_the_call_at_its_last_frame",
     {{kCallFrames, 1, 0.8}, {kCallFrames + 100, 2, 0.3}, {0xFFFFFFFFu, 6, 0.1}},
     {{kLast, 1, 0.8f}, {kLast, 2, 0.3f}, {kLast, 6, 0.1f}}},
    {"values_not_finite_are_skipped",
     {{500, 2, kNan}, {600, 2, 0.9}, {700, 2, kInfinity}, {800, 2, -kInfinity}},
     {{600, 2, 0.9f}}},
    {"a_skipped_event_sets_no_time", {{900, 2, kNan}, {400, 2, 0.9}}, {{400, 2, 0.9f}}},
    {"other_events_and_parameters_are_skipped",
     {{100, 10, 1.0},
      {120, 0xFFFFFFFFu, 1.0},
      {130, 7, 1.0, CLAP_EVENT_PARAM_MOD},
      {140, 7, 1.0, CLAP_EVENT_PARAM_VALUE, 1},
      {145, 7, 1.0, CLAP_EVENT_PARAM_VALUE, CLAP_CORE_EVENT_SPACE_ID,
       sizeof(clap_event_param_value_t) - 1},
      {150, 7, 0.9}},
     {{150, 7, 0.9f}}},
    {"values_held_to_the_range", {{400, 8, 1.5}, {800, 8, -1.0}}, {{400, 8, 1.0f}, {800, 8, 0.0f}}},
    {"values_rounded_to_the_nearest_float",
     {{1000, 9, 0.5 + 0x1p-25}, {1100, 9, 0.5 + 0x1p-25 + 0x1p-40}, {1200, 9, 0.1}},
     {{1000, 9, 0.5f}, {1100, 9, kAboveHalf}, {1200, 9, 0.1f}}},
};

class ClapEventTest : public ClapProcessingTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(ClapEventTest, SinglePrecisionEqualsTheVst2RenderSplitThere) {
  const std::vector<float> clap = renderClap<float>(GetParam().events);
  ASSERT_FALSE(clap.empty());
  EXPECT_TRUE(clap == renderVst2<float>(GetParam().expected));
}

TEST_P(ClapEventTest, DoublePrecisionEqualsTheVst2RenderSplitThere) {
  const std::vector<double> clap = renderClap<double>(GetParam().events);
  ASSERT_FALSE(clap.empty());
  EXPECT_TRUE(clap == renderVst2<double>(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, ClapEventTest, ::testing::ValuesIn(kEventCases),
                         [](const ::testing::TestParamInfo<EventCase>& info) {
                           return std::string(info.param.name);
                         });

// The comparison sees a change one frame early or late: the block is split
// at the event's time and nowhere else.
TEST_F(ClapProcessingTest, AChangeTakesEffectAtItsFrameAndNoOther) {
  const std::vector<float> clap = renderClap<float>({{1234, 6, 0.95}});
  EXPECT_FALSE(clap == renderVst2<float>({}));
  EXPECT_FALSE(clap == renderVst2<float>({{1233, 6, 0.95f}}));
  EXPECT_TRUE(clap == renderVst2<float>({{1234, 6, 0.95f}}));
  EXPECT_FALSE(clap == renderVst2<float>({{1235, 6, 0.95f}}));
}

// Activation at another rate carries on with the processor as it stands, as
// the VST 2.4 plug-in does across suspend, a rate change and resume; a rate
// the processor cannot take is refused.
TEST_F(ClapProcessingTest, ActivationResetsNothing) {
  const rd::Input<double> in;
  std::vector<double> left(rd::kFrames), right(rd::kFrames);
  testing::seedCLibraryGenerator(rd::kSeed);
  Instance plugin;
  ASSERT_TRUE(plugin);
  ASSERT_TRUE(plugin.activate(44100.0));
  plugin.process(in.left, in.right, left, right, 0, 3000);
  for (double bad : {0.0, -48000.0, kNan, kInfinity, 1e300}) {
    plugin.deactivate();
    EXPECT_FALSE(plugin.activate(bad)) << bad;
  }
  ASSERT_TRUE(plugin.activate(96000.0));
  plugin.process(in.left, in.right, left, right, 3000, 3000);
  EXPECT_TRUE(testing::joinedChannels(left, right, 6000) == testing::renderVst2AcrossARateChange());
}

// reset() gives back the processor the instance was made with, the noise
// states drawn then included (no new draw: the generator is reseeded with
// another value before it), and keeps the parameter values.
TEST_F(ClapProcessingTest, ResetReturnsTheProcessorToItsStateAtConstruction) {
  const rd::Input<float> in;
  std::vector<float> expectedLeft(rd::kFrames), expectedRight(rd::kFrames);
  EventList values;
  values.addValue(0, 2, 0.8);
  testing::seedCLibraryGenerator(rd::kSeed);
  {
    Instance fresh;
    ASSERT_TRUE(fresh);
    fresh.activate(kRate);
    fresh.process(in.left, in.right, expectedLeft, expectedRight, 0, 4000, &values);
  }
  testing::seedCLibraryGenerator(rd::kSeed);
  Instance plugin;
  ASSERT_TRUE(plugin);
  testing::seedCLibraryGenerator(rd::kSeed + 1);
  plugin.activate(kRate);
  std::vector<float> left(rd::kFrames), right(rd::kFrames);
  plugin.process(in.left, in.right, left, right, 0, 3000, &values);
  plugin.plugin->reset(plugin.plugin);
  EXPECT_EQ(plugin.value(2), static_cast<double>(0.8f));
  plugin.process(in.left, in.right, left, right, 0, 4000);
  EXPECT_TRUE(left == expectedLeft && right == expectedRight);
}

// flush stores its events without audio, at once and in list order, and the
// next call processes with them from its first frame; active or not.
TEST_F(ClapProcessingTest, FlushStoresItsChangesWithoutAudio) {
  for (bool active : {false, true}) {
    SCOPED_TRACE(active ? "active" : "inactive");
    Instance plugin;
    ASSERT_TRUE(plugin);
    if (active) plugin.activate(kRate);
    EventList events;
    events.addValue(500, 2, 0.125);
    events.addValue(20, 3, 0.9);
    events.addValue(9, 3, 0.25);
    events.addValue(9, 4, kNan);
    plugin.flush(events);
    EXPECT_EQ(plugin.value(2), 0.125);
    EXPECT_EQ(plugin.value(3), 0.25);
    EXPECT_EQ(plugin.value(4), 0.5);
  }
  const std::vector<float> flushed = [] {
    const rd::Input<float> in;
    std::vector<float> left(rd::kFrames), right(rd::kFrames);
    testing::seedCLibraryGenerator(rd::kSeed);
    Instance plugin;
    plugin.activate(kRate);
    plugin.process(in.left, in.right, left, right, 0, kLeadIn);
    EventList events;
    events.addValue(1000, 6, 0.95);
    plugin.flush(events);
    plugin.process(in.left, in.right, left, right, kLeadIn, kCallFrames);
    return testing::joinedChannels(left, right, kLeadIn + kCallFrames);
  }();
  EXPECT_TRUE(flushed == renderVst2<float>({{0, 6, 0.95f}}));
}

// A state loaded while active waits for the audio thread: the host sees the
// loaded values at once and is asked to flush, and the processor takes them
// at the start of its next call, before that call's events.
TEST_F(ClapProcessingTest, AStateLoadedWhileActiveTakesEffectAtTheNextCall) {
  std::vector<unsigned char> loaded;
  {
    Instance source;
    EventList events;
    for (clap_id p = 0; p < 10; ++p) events.addValue(0, p, 0.1 * p);
    source.flush(events);
    loaded = source.state();
  }
  loaded[3] = 0x80;  // parameter 0 at -0, which a load keeps as it is
  const rd::Input<double> in;
  std::vector<double> left(rd::kFrames), right(rd::kFrames);
  testing::seedCLibraryGenerator(rd::kSeed);
  Instance plugin;
  ASSERT_TRUE(plugin);
  plugin.activate(kRate);
  plugin.process(in.left, in.right, left, right, 0, kLeadIn);
  ASSERT_TRUE(plugin.load(loaded));
  EXPECT_EQ(plugin.host.rescans, 1);
  EXPECT_EQ(plugin.host.flushRequests, 1);
  EXPECT_EQ(plugin.value(3), static_cast<double>(static_cast<float>(0.1 * 3)));
  EXPECT_EQ(plugin.state(), loaded);
  EventList events;
  events.addValue(0, 5, 1.0);
  plugin.process(in.left, in.right, left, right, kLeadIn, kCallFrames, &events);

  std::vector<Vst2Change> expected;
  expected.push_back({0, 0, -0.0f});
  for (int32_t p = 1; p < 10; ++p) expected.push_back({0, p, static_cast<float>(0.1 * p)});
  expected.push_back({0, 5, 1.0f});
  EXPECT_TRUE(testing::joinedChannels(left, right, kLeadIn + kCallFrames) ==
              renderVst2<double>(expected));
  EXPECT_EQ(plugin.value(5), 1.0) << "the load was taken once, not again";
  EXPECT_EQ(plugin.host.offMainThread, 0);
}

// A state loaded while inactive is stored at once and asks for no flush.
TEST_F(ClapProcessingTest, AStateLoadedWhileInactiveIsStoredAtOnce) {
  std::vector<unsigned char> bytes(40, 0);  // every value 0
  Instance plugin;
  ASSERT_TRUE(plugin);
  ASSERT_TRUE(plugin.load(bytes));
  EXPECT_EQ(plugin.host.rescans, 1);
  EXPECT_EQ(plugin.host.flushRequests, 0);
  EXPECT_EQ(plugin.value(0), 0.0);
  plugin.activate(kRate);
  plugin.deactivate();
  EXPECT_EQ(plugin.state(), bytes);
}

// ---- calls a host should not make ----

TEST_F(ClapProcessingTest, ACallWithoutUsableBuffersFailsStoresItsChangesAndGivesSilence) {
  constexpr uint32_t kFrames = 64;
  using Call = ProcessCall<float>;
  struct Case {
    const char* what;
    void (*spoil)(Call&);
  };
  const Case cases[] = {
      {"no inputs", [](Call& c) { c.data.audio_inputs_count = 0; }},
      {"no input array", [](Call& c) { c.data.audio_inputs = nullptr; }},
      {"no output array", [](Call& c) { c.data.audio_outputs = nullptr; }},
      {"no channel array", [](Call& c) { c.input.data32 = nullptr; }},
      {"a channel missing", [](Call& c) { c.inputChannels[1] = nullptr; }},
      {"an output channel missing", [](Call& c) { c.outputChannels[0] = nullptr; }},
      {"one channel", [](Call& c) { c.input.channel_count = 1; }},
      {"three channels", [](Call& c) { c.input.channel_count = 3; }},
      {"64-bit in, 32-bit out",
       [](Call& c) {
         c.input.data64 = reinterpret_cast<double**>(c.inputChannels);
         c.input.data32 = nullptr;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Instance plugin;
    ASSERT_TRUE(plugin);
    plugin.activate(kRate);
    std::vector<float> input(2 * kFrames, 0.5f), output(2 * kFrames + 1, 7.0f);
    EventList events;
    events.addValue(10, 2, 0.125);
    Call call(input.data(), input.data() + kFrames, output.data(), output.data() + kFrames, kFrames,
              &events);
    c.spoil(call);
    EXPECT_EQ(plugin.process(call.data), CLAP_PROCESS_ERROR);
    EXPECT_EQ(plugin.value(2), 0.125) << "the changes are stored all the same";
    for (uint32_t i = 0; i < 2 * kFrames; ++i) {
      const bool silenced = call.data.audio_outputs != nullptr && call.outputChannels[i / kFrames];
      ASSERT_EQ(output[i], silenced ? 0.0f : 7.0f) << i;
    }
    EXPECT_EQ(output[2 * kFrames], 7.0f) << "nothing past the block is written";
  }
  Instance plugin;
  ASSERT_TRUE(plugin);
  plugin.activate(kRate);
  EXPECT_EQ(plugin.plugin->process(plugin.plugin, nullptr), CLAP_PROCESS_ERROR);
}

// A call of no frames (no buffers needed) stores its changes only; in place
// processing gives what separate buffers give.
TEST_F(ClapProcessingTest, ACallOfNoFramesStoresItsChangesAndInPlaceWorks) {
  Instance plugin;
  ASSERT_TRUE(plugin);
  plugin.activate(kRate);
  EventList events;
  events.addValue(17, 2, 0.125);
  ProcessCall<float> call(nullptr, nullptr, nullptr, nullptr, 0, &events);
  call.data.audio_inputs = call.data.audio_outputs = nullptr;
  call.data.audio_inputs_count = call.data.audio_outputs_count = 0;
  EXPECT_EQ(plugin.process(call.data), CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(plugin.value(2), 0.125);

  const rd::Input<double> in;
  std::vector<double> left(rd::kFrames), right(rd::kFrames);
  testing::seedCLibraryGenerator(rd::kSeed);
  Instance separate;
  separate.activate(kRate);
  separate.process(in.left, in.right, left, right, 0, 3000);
  std::vector<double> inPlaceLeft = in.left, inPlaceRight = in.right;
  testing::seedCLibraryGenerator(rd::kSeed);
  Instance inPlace;
  inPlace.activate(kRate);
  inPlace.process(inPlaceLeft, inPlaceRight, inPlaceLeft, inPlaceRight, 0, 3000);
  inPlaceLeft.resize(3000);
  left.resize(3000);
  EXPECT_TRUE(inPlaceLeft == left);
}

}  // namespace
}  // namespace tarnwick::testing::clap
