// What the effect decides alike for every format, as a CLAP host meets it:
// which sample rates an activation may bring, and a state loaded on the main
// thread reaching the audio thread whole.

#include <gtest/gtest.h>

#include <thread>

#include "clap_host.h"
#include "tests/support/random_source.h"
#include "tests/support/sample_rate_cases.h"
#include "tests/support/state_handoff.h"

namespace tarnwick::testing::clap {
namespace {

TEST(ClapEffectPolicyTest, ActivatesAtTheRatesEveryFormatTakes) {
  ASSERT_TRUE(ClapModule::get().loaded()) << ClapModule::get().loadError();
  for (const SampleRateCase& c : kSampleRateCases) {
    Instance plugin;
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin.activate(c.rate), c.accepted) << c.rate;
  }
}

TEST(ClapEffectPolicyTest, BlocksSeeWholeLoadedStatesWhileTheMainThreadLoads) {
  ASSERT_TRUE(ClapModule::get().loaded()) << ClapModule::get().loadError();
  constexpr float kRate = 44100.0f;
  seedCLibraryGenerator(8675309);
  Instance plugin;
  ASSERT_TRUE(plugin);
  seedCLibraryGenerator(8675309);
  const dsp::Processor reference(&drawFromCLibrary);
  ASSERT_TRUE(plugin.activate(kRate));
  ASSERT_TRUE(plugin.load(uniformStateBlock(kStateValuesA)));
  // The loading thread stands for the host's main thread here.
  expectBlocksSeeWholeStates(
      reference, kRate,
      [&](bool b) {
        plugin.host.mainThread = std::this_thread::get_id();
        plugin.load(uniformStateBlock(b ? kStateValuesB : kStateValuesA));
      },
      [&](const StereoBuffer<float>& in, StereoBuffer<float>& out, int32_t frames) {
        plugin.process(in.left, in.right, out.left, out.right, 0, static_cast<uint32_t>(frames));
      });
  plugin.host.mainThread = std::this_thread::get_id();
  // What a host reads back right after a load is the loaded state.
  ASSERT_TRUE(plugin.load(uniformStateBlock(kStateValuesB)));
  EXPECT_EQ(plugin.state(), uniformStateBlock(kStateValuesB));
  EXPECT_EQ(plugin.value(9), static_cast<double>(kStateValuesB));
}

}  // namespace
}  // namespace tarnwick::testing::clap
