// What the effect decides alike for every format, as a VST 2.4 host meets
// it: which sample rates are taken, and a loaded state reaching processing
// whole.

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/random_source.h"
#include "tests/support/sample_rate_cases.h"
#include "tests/support/state_handoff.h"
#include "tests/support/vst2_host.h"

namespace tarnwick::testing {
namespace {

using namespace vst;

class Vst2EffectPolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PluginModule::get().loaded()) << PluginModule::get().loadError();
    TestHost::reset();
  }
};

// The interface cannot refuse a rate, so a refused one shows in the sound: the
// instance goes on at the last rate it took.
TEST_F(Vst2EffectPolicyTest, TakesTheRatesEveryFormatTakesAndKeepsTheLastOtherwise) {
  constexpr float kGoodRate = 48000.0f;
  constexpr int32_t kFrames = 256;
  const auto render = [&](std::vector<float> rates) {
    seedCLibraryGenerator(1);
    Instance instance;
    std::vector<float> in(kFrames, 0.3f), left(kFrames), right(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) in[i] = static_cast<float>((i % 50) - 25) / 30.0f;
    for (float rate : rates) instance.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    instance.process32(in, in, left, right, 0, kFrames);
    left.insert(left.end(), right.begin(), right.end());
    return left;
  };
  for (const SampleRateCase& c : kSampleRateCases) {
    SCOPED_TRACE(c.rate);
    const float offered = static_cast<float>(c.rate);  // the interface carries a float
    const std::vector<float> expected =
        render(c.accepted ? std::vector<float>{offered} : std::vector<float>{kGoodRate});
    EXPECT_TRUE(bytesOf(render({kGoodRate, offered})) == bytesOf(expected))
        << (c.accepted ? "a rate every format takes was not taken"
                       : "a rate every format refuses was taken");
  }
}

TEST_F(Vst2EffectPolicyTest, BlocksSeeWholeLoadedStatesWhileAnotherThreadLoads) {
  constexpr float kRate = 44100.0f;
  seedCLibraryGenerator(8675309);
  Instance instance;
  ASSERT_TRUE(instance);
  seedCLibraryGenerator(8675309);
  const dsp::Processor reference(&drawFromCLibrary);
  instance.dispatch(effSetSampleRate, 0, 0, nullptr, kRate);
  instance.dispatch(effMainsChanged, 0, 1);
  std::vector<unsigned char> states[2] = {uniformStateBlock(kStateValuesA),
                                          uniformStateBlock(kStateValuesB)};
  instance.dispatch(effSetChunk, 0, 40, states[0].data());
  expectBlocksSeeWholeStates(
      reference, kRate, [&](bool b) { instance.dispatch(effSetChunk, 0, 40, states[b].data()); },
      [&](const StereoBuffer<float>& in, StereoBuffer<float>& out, int32_t frames) {
        instance.process32(in.left, in.right, out.left, out.right, 0, frames);
      });
  // What a host reads back right after a load is the loaded state.
  instance.dispatch(effSetChunk, 0, 40, states[1].data());
  EXPECT_EQ(instance.chunk(), states[1]);
  EXPECT_EQ(instance.getParameter(9), kStateValuesB);
}

}  // namespace
}  // namespace tarnwick::testing
