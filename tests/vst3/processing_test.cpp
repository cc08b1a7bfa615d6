// Processing through the VST3 module against the VST 2.4 module, both loaded
// in this program: the fixed renders pinned by the same digests as the other
// formats', and automation, which the VST3 host sends as queue points inside
// a process call, against a VST 2.4 render that sets the same values between
// calls split at the same frames. Also what a host gets for a call it should
// not have made.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/render_digest.h"
#include "tests/support/vst2_split_render.h"
#include "vst3_host.h"

namespace tarnwick::testing::vst3 {
namespace {

namespace rd = render_digest;
using Point = ParameterChanges::Point;
using testing::Vst2Change;

class Vst3ProcessingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Vst3Module::get().loaded()) << Vst3Module::get().loadError();
    ASSERT_TRUE(testing::PluginModule::get().loaded()) << testing::PluginModule::get().loadError();
    testing::TestHost::reset();
  }
};

template <typename Sample>
constexpr int32_t kSampleSize = sizeof(Sample) == sizeof(float) ? V3_SAMPLE_32 : V3_SAMPLE_64;

// ---- the fixed renders ----

class Vst3RenderDigestTest : public Vst3ProcessingTest,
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
    Plugin plugin;
    EXPECT_TRUE(plugin);
    if (!plugin) return 0;
    EXPECT_EQ(plugin.start(c.sampleRate, kSampleSize<Sample>), V3_OK);
    ParameterChanges first;
    for (v3_param_id p = 0; p < 10; ++p) first.add(p, {{0, c.parameters[p]}});
    bool isFirst = true;
    rd::forEachBlock([&](size_t begin, int32_t frames) {
      EXPECT_EQ(
          plugin.process(in.left, in.right, left, right, begin, frames, isFirst ? &first : nullptr),
          V3_OK);
      isFirst = false;
    });
    return rd::digestOf(left, right);
  }
};

TEST_P(Vst3RenderDigestTest, SinglePrecision) {
  EXPECT_EQ(rd::hex(render<float>()), rd::hex(rd::expected32(GetParam())));
}

TEST_P(Vst3RenderDigestTest, DoublePrecision) {
  EXPECT_EQ(rd::hex(render<double>()), rd::hex(rd::expected64(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Cases, Vst3RenderDigestTest, ::testing::ValuesIn(rd::kCases),
                         [](const ::testing::TestParamInfo<rd::Case>& info) {
                           return std::string(info.param.name);
                         });

// ---- automation ----

struct Queue {
  v3_param_id id;
  std::vector<Point> points;
  int32_t failingPoint = -1;
};

// After a lead-in call, one call of kCallFrames whose queues hold the points;
// the VST 2.4 render splits that call at the changes' frames instead.
constexpr float kRate = 48000.0f;
constexpr size_t kLeadIn = 1600;  // past the input's first silent run
constexpr int32_t kCallFrames = 2400;

struct AutomationCase {
  const char* name;
  std::vector<Queue> queues;
  std::vector<Vst2Change> expected;
};
void PrintTo(const AutomationCase& c, std::ostream* os) { *os << c.name; }

template <typename Sample>
std::vector<Sample> renderVst3(const std::vector<Queue>& queues) {
  const rd::Input<Sample> in;
  std::vector<Sample> left(rd::kFrames), right(rd::kFrames);
  testing::seedCLibraryGenerator(rd::kSeed);
  Plugin plugin;
  EXPECT_TRUE(plugin);
  if (!plugin) return {};
  plugin.start(kRate, kSampleSize<Sample>);
  EXPECT_EQ(plugin.process(in.left, in.right, left, right, 0, kLeadIn), V3_OK);
  ParameterChanges changes;
  for (const Queue& queue : queues) {
    changes.addWithFailingPoint(queue.id, queue.points, queue.failingPoint);
  }
  EXPECT_EQ(plugin.process(in.left, in.right, left, right, kLeadIn, kCallFrames, &changes), V3_OK);
  return testing::joinedChannels(left, right, kLeadIn + kCallFrames);
}

template <typename Sample>
std::vector<Sample> renderVst2(const std::vector<Vst2Change>& changes) {
  std::vector<Sample> rendered =
      testing::renderVst2Split<Sample>(kRate, kLeadIn, kCallFrames, changes);
  EXPECT_FALSE(rendered.empty());
  return rendered;
}

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();
const float kAboveHalf = std::nextafter(0.5f, 1.0f);

const AutomationCase kAutomationCases[] = {
    {"points_inside_the_call",
     {{0, {{100, 1.0}, {1500, 0.0}}}, {5, {{1234, 0.9}}}},
     {{100, 0, 1.0f}, {1234, 5, 0.9f}, {1500, 0, 0.0f}}},
    {"several_at_one_frame_the_last_wins",
     {{3, {{700, 0.9}, {700, 0.1}, {700, 0.6}}}},
     {{700, 3, 0.6f}}},
    {"out_of_order_at_the_previous_points_frame",
     {{3, {{300, 0.9}, {200, 0.1}, {2000, 0.2}}}},
     {{300, 3, 0.9f}, {300, 3, 0.1f}, {2000, 3, 0.2f}}},
    {"offsets_outside_the_call_at_the_nearest_frame",
     {{1, {{-50, 0.8}, {kCallFrames + 100, 0.3}}}},
     {{0, 1, 0.8f}, {kCallFrames - 1, 1, 0.3f}}},
    {"values_not_finite_or_not_given_are_skipped",
     {{2, {{500, kNan}, {600, 0.9}, {700, kInfinity}}}, {4, {{800, 0.2}, {900, 0.7}}, 0}},
     {{600, 2, 0.9f}, {900, 4, 0.7f}}},
    {"queues_of_no_parameter_and_second_queues_are_skipped",
     {{10, {{100, 1.0}}}, {0xFFFFFFFFu, {{120, 1.0}}}, {7, {{150, 0.9}}}, {7, {{250, 0.1}}}},
     {{150, 7, 0.9f}}},
    {"values_held_to_the_range",
     {{8, {{400, 1.5}, {800, -1.0}}}},
     {{400, 8, 1.0f}, {800, 8, 0.0f}}},
    {"values_rounded_to_the_nearest_float",
     {{9, {{1000, 0.5 + 0x1p-25}, {1100, 0.5 + 0x1p-25 + 0x1p-40}, {1200, 0.1}}}},
     {{1000, 9, 0.5f}, {1100, 9, kAboveHalf}, {1200, 9, 0.1f}}},
};

class Vst3AutomationTest : public Vst3ProcessingTest,
                           public ::testing::WithParamInterface<AutomationCase> {};

TEST_P(Vst3AutomationTest, SinglePrecisionEqualsTheVst2RenderSplitThere) {
  const std::vector<float> vst3 = renderVst3<float>(GetParam().queues);
  ASSERT_FALSE(vst3.empty());
  EXPECT_TRUE(vst3 == renderVst2<float>(GetParam().expected));
}

TEST_P(Vst3AutomationTest, DoublePrecisionEqualsTheVst2RenderSplitThere) {
  const std::vector<double> vst3 = renderVst3<double>(GetParam().queues);
  ASSERT_FALSE(vst3.empty());
  EXPECT_TRUE(vst3 == renderVst2<double>(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, Vst3AutomationTest, ::testing::ValuesIn(kAutomationCases),
                         [](const ::testing::TestParamInfo<AutomationCase>& info) {
                           return std::string(info.param.name);
                         });

// The comparison sees a change one frame early or late: the block is split
// at the point's frame and nowhere else.
TEST_F(Vst3ProcessingTest, AChangeTakesEffectAtItsFrameAndNoOther) {
  const std::vector<float> vst3 = renderVst3<float>({{6, {{1234, 0.95}}}});
  EXPECT_FALSE(vst3 == renderVst2<float>({}));
  EXPECT_FALSE(vst3 == renderVst2<float>({{1233, 6, 0.95f}}));
  EXPECT_TRUE(vst3 == renderVst2<float>({{1234, 6, 0.95f}}));
  EXPECT_FALSE(vst3 == renderVst2<float>({{1235, 6, 0.95f}}));
}

// Activation, deactivation and a new set-up carry on with the processor as
// it stands, reading the new rate at the next call, as the VST 2.4 plug-in
// does across suspend, resume and a rate change.
TEST_F(Vst3ProcessingTest, ActivationAndANewSetUpResetNothing) {
  const rd::Input<double> in;
  std::vector<double> left3(rd::kFrames), right3(rd::kFrames);
  testing::seedCLibraryGenerator(rd::kSeed);
  Plugin plugin;
  ASSERT_TRUE(plugin);
  ASSERT_EQ(plugin.start(44100.0, V3_SAMPLE_64), V3_OK);
  plugin.process(in.left, in.right, left3, right3, 0, 3000);
  v3_cpp_obj(plugin.processor)->set_processing(plugin.processor, 0);
  v3_cpp_obj(plugin.component)->set_active(plugin.component, 0);
  ASSERT_EQ(plugin.start(96000.0, V3_SAMPLE_64), V3_OK);
  plugin.process(in.left, in.right, left3, right3, 3000, 3000);
  EXPECT_TRUE(testing::joinedChannels(left3, right3, 6000) ==
              testing::renderVst2AcrossARateChange());
}

// ---- calls a host should not make ----

// A call of no frames (how hosts flush changes) stores them, and the next
// call processes with them from its first frame.
TEST_F(Vst3ProcessingTest, ACallOfNoFramesOnlyStoresItsChanges) {
  Plugin plugin;
  ASSERT_TRUE(plugin);
  plugin.start(kRate, V3_SAMPLE_32);
  ParameterChanges changes;
  changes.add(2, {{17, 0.125}});
  v3_process_data data{};
  data.symbolic_sample_size = V3_SAMPLE_32;
  data.input_params = changes.changes();
  EXPECT_EQ(plugin.process(data), V3_OK);
  EXPECT_EQ(plugin.state()[11], 0x3E) << "parameter 2 is 0.125 now";
}

TEST_F(Vst3ProcessingTest, ACallWithoutUsableBuffersFailsStoresItsChangesAndGivesSilence) {
  constexpr int32_t kFrames = 64;
  using Call = ProcessCall<float>;
  struct Case {
    const char* what;
    void (*spoil)(Call&);
  };
  const Case cases[] = {
      {"no buses", [](Call& c) { c.data.num_input_buses = 0; }},
      {"no bus array", [](Call& c) { c.data.inputs = nullptr; }},
      {"no channel array", [](Call& c) { c.inputBus.channel_buffers_32 = nullptr; }},
      {"a channel missing", [](Call& c) { c.inputChannels[1] = nullptr; }},
      {"one channel", [](Call& c) { c.inputBus.num_channels = 1; }},
      {"three channels", [](Call& c) { c.inputBus.num_channels = 3; }},
      {"an unknown sample size", [](Call& c) { c.data.symbolic_sample_size = 5; }},
      {"fewer than no frames", [](Call& c) { c.data.nframes = -1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plugin plugin;
    ASSERT_TRUE(plugin);
    plugin.start(kRate, V3_SAMPLE_32);
    std::vector<float> input(kFrames, 0.5f), output(2 * kFrames + 1, 7.0f);
    ParameterChanges changes;
    changes.add(2, {{10, 0.125}});
    Call call(input.data(), input.data(), output.data(), output.data() + kFrames, kFrames,
              &changes);
    c.spoil(call);
    EXPECT_EQ(plugin.process(call.data), V3_INVALID_ARG);
    EXPECT_EQ(plugin.state()[11], 0x3E) << "the changes are stored all the same";
    const bool silenced = call.data.nframes > 0 && call.data.symbolic_sample_size == V3_SAMPLE_32;
    for (int32_t i = 0; i < 2 * kFrames; ++i) {
      ASSERT_EQ(output[i], silenced ? 0.0f : 7.0f) << i;
    }
    EXPECT_EQ(output[2 * kFrames], 7.0f) << "nothing past the block is written";
  }
  Plugin plugin;
  ASSERT_TRUE(plugin);
  EXPECT_EQ(v3_cpp_obj(plugin.processor)->process(plugin.processor, nullptr), V3_INVALID_ARG);
}

}  // namespace
}  // namespace tarnwick::testing::vst3
