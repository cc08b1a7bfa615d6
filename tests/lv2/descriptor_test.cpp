// The plug-in driven through its descriptor as an LV2 host drives it: the
// output is the processor's, in place or not, in blocks of any size, for any
// control values, and run allocates nothing.

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/identity.h"
#include "core/parameter_table.h"
#include "formats/lv2/lv2_ports.h"
#include "lv2_test_support.h"
#include "host/allocation_hook.h"

namespace tarnwick::testing {
namespace {

using host::AllocationCounts;
using host::countAllocations;

constexpr unsigned kSeed = 20261222;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One instance and the buffers and control values connected to it.
class PluginInstance {
 public:
  PluginInstance(double sampleRate, const StereoBuffer<float>& input, bool inPlace)
      : descriptor_(loadDescriptor(0)), input_(input), output_(input) {
    std::srand(kSeed);
    handle_ =
        descriptor_ ? descriptor_->instantiate(descriptor_, sampleRate, "", nullptr) : nullptr;
    if (!handle_) return;
    controls_.fill(core::kDefaultValue);
    // In place, the outputs are connected to the input buffers themselves.
    float* inL = inPlace ? output_.left.data() : input_.left.data();
    float* inR = inPlace ? output_.right.data() : input_.right.data();
    connect(lv2::kInputLeftPort, inL);
    connect(lv2::kInputRightPort, inR);
    connect(lv2::kOutputLeftPort, output_.left.data());
    connect(lv2::kOutputRightPort, output_.right.data());
    for (int i = 0; i < core::kParameterCount; ++i) connect(lv2::controlPort(i), &controls_[i]);
    descriptor_->activate(handle_);
  }
  ~PluginInstance() {
    if (!handle_) return;
    descriptor_->deactivate(handle_);
    descriptor_->cleanup(handle_);
  }

  bool valid() const { return handle_ != nullptr; }
  void connect(uint32_t port, void* data) { descriptor_->connect_port(handle_, port, data); }
  void setControls(const dsp::ParameterValues& values) { controls_ = values; }
  void reactivate() {
    descriptor_->deactivate(handle_);
    descriptor_->activate(handle_);
  }

  // Runs the buffers from `from` for `frames` frames, moving the audio ports there.
  void run(size_t from, uint32_t frames, bool inPlace) {
    float* inL = (inPlace ? output_.left.data() : input_.left.data()) + from;
    float* inR = (inPlace ? output_.right.data() : input_.right.data()) + from;
    connect(lv2::kInputLeftPort, inL);
    connect(lv2::kInputRightPort, inR);
    connect(lv2::kOutputLeftPort, output_.left.data() + from);
    connect(lv2::kOutputRightPort, output_.right.data() + from);
    runAsConnected(frames);
  }
  void runAsConnected(uint32_t frames) { descriptor_->run(handle_, frames); }

  StereoBuffer<float>& output() { return output_; }

 private:
  const LV2_Descriptor* descriptor_;
  LV2_Handle handle_ = nullptr;
  StereoBuffer<float> input_;
  StereoBuffer<float> output_;
  dsp::ParameterValues controls_{};
};

StereoBuffer<float> reference(const StereoBuffer<float>& input, float sampleRate,
                              const dsp::ParameterValues& params) {
  std::srand(kSeed);
  return referenceOutput(input, sampleRate, params);
}

TEST(Lv2DescriptorTest, OneDescriptorUnderTheUri) {
  std::string error;
  const LV2_Descriptor* descriptor = loadDescriptor(0, &error);
  ASSERT_NE(descriptor, nullptr) << error;
  EXPECT_STREQ(descriptor->URI, core::kLv2Uri);
  EXPECT_EQ(descriptor->extension_data(LV2_CORE__hardRTCapable), nullptr);
  EXPECT_EQ(loadDescriptor(1), nullptr);
  EXPECT_EQ(loadDescriptor(0xffffffffu), nullptr);
}

TEST(Lv2DescriptorTest, RefusesARateNoFloatCanHoldAsAPositiveNumber) {
  const LV2_Descriptor* descriptor = loadDescriptor(0);
  ASSERT_NE(descriptor, nullptr);
  for (double rate : {0.0, -44100.0, 1e-50, std::nan(""), HUGE_VAL, 1e39}) {
    SCOPED_TRACE(rate);
    LV2_Handle handle = descriptor->instantiate(descriptor, rate, "", nullptr);
    EXPECT_EQ(handle, nullptr);
    if (handle) descriptor->cleanup(handle);
  }
}

// The instance runs at the float nearest the host's rate whatever rounding
// the host's thread is set to, as the other formats' instances do.
TEST(Lv2DescriptorTest, RunsAtTheNearestFloatRateWhateverTheThreadsRounding) {
  // A quarter of the way from 44099.99609375 to the float above it, 44100,
  // where the envelope window grows from 1999 frames to 2000.
  const double kRate = 44099.9970703125;
  const StereoBuffer<float> input = testSignal(6000);
  std::fesetround(FE_UPWARD);
  PluginInstance plugin(kRate, input, false);
  std::fesetround(FE_TONEAREST);
  ASSERT_TRUE(plugin.valid());
  plugin.run(0, 6000, false);
  dsp::ParameterValues defaults;
  defaults.fill(core::kDefaultValue);
  EXPECT_EQ(firstDifference(plugin.output(), reference(input, 44099.99609375f, defaults)), -1);
}

struct ProcessingCase {
  const char* what;
  double sampleRate;
  dsp::ParameterValues params;
  bool inPlace;
};

void PrintTo(const ProcessingCase& c, std::ostream* os) { *os << c.what; }

class Lv2ProcessingTest : public ::testing::TestWithParam<ProcessingCase> {};

// Blocks of uneven sizes, empty ones among them, give the processor's output
// for the whole signal as one block.
TEST_P(Lv2ProcessingTest, OutputIsTheProcessorsBitForBit) {
  const ProcessingCase& c = GetParam();
  const StereoBuffer<float> input = testSignal(6000);
  PluginInstance plugin(c.sampleRate, input, c.inPlace);
  ASSERT_TRUE(plugin.valid());
  plugin.setControls(c.params);
  size_t at = 0;
  for (uint32_t frames : {0u, 1u, 255u, 512u, 0u, 1000u, 4232u}) {
    plugin.run(at, frames, c.inPlace);
    at += frames;
  }
  ASSERT_EQ(at, input.frames());

  const StereoBuffer<float> expected = reference(input, static_cast<float>(c.sampleRate), c.params);
  EXPECT_EQ(firstDifference(plugin.output(), expected), -1);
  for (size_t i = 0; i < input.frames(); ++i) {
    ASSERT_TRUE(std::isfinite(plugin.output().left[i]) && std::isfinite(plugin.output().right[i]))
        << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lv2ProcessingTest,
    ::testing::Values(
        ProcessingCase{"defaults",
                       44100.0,
                       {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
                       false},
        ProcessingCase{"mixed",
                       48000.0,
                       {0.2f, 0.9f, 0.0f, 1.0f, 0.35f, 0.5f, 0.75f, 0.1f, 0.6f, 0.45f},
                       false},
        ProcessingCase{"mixedInPlace",
                       48000.0,
                       {0.2f, 0.9f, 0.0f, 1.0f, 0.35f, 0.5f, 0.75f, 0.1f, 0.6f, 0.45f},
                       true},
        ProcessingCase{"outOfRange",
                       96000.0,
                       {1.7f, -0.3f, 12.0f, -5.0f, 0.5f, 0.5f, 2.0f, 0.5f, -1.0f, 1.01f},
                       true},
        ProcessingCase{"notNumbers",
                       44100.0,
                       {kNaN, 0.5f, kInf, -kInf, 0.5f, 0.5f, 0.5f, kNaN, 0.5f, 0.5f},
                       false}),
    [](const ::testing::TestParamInfo<ProcessingCase>& info) { return info.param.what; });

TEST(Lv2DescriptorTest, RunAllocatesNothing) {
  // The count sees the module's own allocations: instantiating makes some,
  // and cleaning up gives them back.
  const LV2_Descriptor* descriptor = loadDescriptor(0);
  ASSERT_NE(descriptor, nullptr);
  LV2_Handle handle = nullptr;
  const AllocationCounts making =
      countAllocations([&] { handle = descriptor->instantiate(descriptor, 48000.0, "", nullptr); });
  ASSERT_NE(handle, nullptr);
  EXPECT_GT(making.allocations, 0);
  const AllocationCounts cleaning = countAllocations([&] { descriptor->cleanup(handle); });
  EXPECT_GT(cleaning.releases, 0);

  const StereoBuffer<float> input = testSignal(2048);
  PluginInstance plugin(48000.0, input, false);
  ASSERT_TRUE(plugin.valid());
  const AllocationCounts running = countAllocations([&] {
    plugin.run(0, 1024, false);
    plugin.run(1024, 1024, false);
  });
  EXPECT_EQ(running.allocations, 0);
  EXPECT_EQ(running.releases, 0);
}

// Activating again starts from the state the instance was built with, noise
// states included, so the same input gives the same output again.
TEST(Lv2DescriptorTest, ActivatingAgainStartsAfresh) {
  const StereoBuffer<float> input = testSignal(3000);
  PluginInstance plugin(44100.0, input, false);
  ASSERT_TRUE(plugin.valid());
  plugin.run(0, 3000, false);
  const StereoBuffer<float> first = plugin.output();
  plugin.reactivate();
  plugin.run(0, 3000, false);
  EXPECT_EQ(firstDifference(plugin.output(), first), -1);
  EXPECT_EQ(firstDifference(
                first, reference(input, 44100.0f,
                                 {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f})),
            -1);
}

TEST(Lv2DescriptorTest, UnconnectedPortsDoNoHarm) {
  const StereoBuffer<float> input = testSignal(1500);
  {
    // A control left unconnected reads as its default; a port index beyond
    // the last is ignored.
    PluginInstance plugin(48000.0, input, false);
    ASSERT_TRUE(plugin.valid());
    dsp::ParameterValues params{0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 0.0f};
    plugin.setControls(params);
    plugin.connect(lv2::controlPort(3), nullptr);
    plugin.connect(lv2::kPortCount, nullptr);
    plugin.run(0, 1500, false);
    params[3] = core::kDefaultValue;
    EXPECT_EQ(firstDifference(plugin.output(), reference(input, 48000.0f, params)), -1);
  }
  {
    // With an audio port missing there is nothing to process into: the
    // buffers stay as they were.
    PluginInstance plugin(48000.0, input, false);
    ASSERT_TRUE(plugin.valid());
    plugin.connect(lv2::kOutputLeftPort, nullptr);
    plugin.runAsConnected(1500);
    EXPECT_EQ(firstDifference(plugin.output(), input), -1);
  }
}

}  // namespace
}  // namespace tarnwick::testing
