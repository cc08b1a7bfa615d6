// What the effect decides alike for every format, as a VST3 host meets it:
// which sample rates a processing set-up may bring, and a state loaded on
// the host's thread reaching processing whole.

#include <gtest/gtest.h>

#include "tests/support/random_source.h"
#include "tests/support/sample_rate_cases.h"
#include "tests/support/state_handoff.h"
#include "vst3_host.h"

namespace tarnwick::testing::vst3 {
namespace {

TEST(Vst3EffectPolicyTest, SetsUpAtTheRatesEveryFormatTakes) {
  ASSERT_TRUE(Vst3Module::get().loaded()) << Vst3Module::get().loadError();
  for (const SampleRateCase& c : kSampleRateCases) {
    Plugin plugin;
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin.setup(c.rate, V3_SAMPLE_32, 512), c.accepted ? V3_OK : V3_INVALID_ARG)
        << c.rate;
  }
}

TEST(Vst3EffectPolicyTest, BlocksSeeWholeLoadedStatesWhileTheHostThreadLoads) {
  ASSERT_TRUE(Vst3Module::get().loaded()) << Vst3Module::get().loadError();
  constexpr float kRate = 44100.0f;
  seedCLibraryGenerator(8675309);
  Plugin plugin;
  ASSERT_TRUE(plugin);
  seedCLibraryGenerator(8675309);
  const dsp::Processor reference(&drawFromCLibrary);
  ASSERT_EQ(plugin.start(kRate, V3_SAMPLE_32), V3_OK);
  const std::vector<unsigned char> states[2] = {uniformStateBlock(kStateValuesA),
                                                uniformStateBlock(kStateValuesB)};
  const auto load = [&](bool b) {
    MemoryStream stream(states[b]);
    return plugin.setState(stream);
  };
  ASSERT_EQ(load(false), V3_OK);
  expectBlocksSeeWholeStates(
      reference, kRate, load,
      [&](const StereoBuffer<float>& in, StereoBuffer<float>& out, int32_t frames) {
        plugin.process(in.left, in.right, out.left, out.right, 0, frames);
      });
  // What a host reads back right after a load is the loaded state.
  ASSERT_EQ(load(true), V3_OK);
  EXPECT_EQ(plugin.state(), states[1]);
}

}  // namespace
}  // namespace tarnwick::testing::vst3
