// The built-in plug-in's processing, as a host's audio thread runs it: no heap
// allocation or release and no lock, in either precision, with changes inside
// the call or none.

#include <gtest/gtest.h>

#include <vector>

#include "host/builtin_plugin.h"
#include "tests/support/allocation_expectations.h"

namespace tarnwick::host {
namespace {

template <typename Sample>
void expectRealtimeProcessing(bool doublePrecision) {
  std::unique_ptr<Plugin> plugin = openBuiltinPlugin();
  std::string error;
  ASSERT_TRUE(plugin->prepare(48000, 512, doublePrecision, false, error)) << error;
  ASSERT_TRUE(plugin->start(error)) << error;
  std::vector<Sample> left(512, Sample(0.25)), right(512, Sample(-0.5));
  Sample* channels[2] = {left.data(), right.data()};
  const std::vector<ParameterChange> none, some = {{0, 0, 0.9}, {6, 100, 0.2}, {9, 511, 1.0}};
  testing::expectNoAllocationOrLock(doublePrecision ? "64-bit" : "32-bit", [&] {
    plugin->process(channels, channels, 512, none);
    plugin->process(channels, channels, 512, some);
  });
}

TEST(BuiltinRealtimeTest, ProcessesWithoutAllocatingOrLocking) {
  expectRealtimeProcessing<float>(false);
  expectRealtimeProcessing<double>(true);
}

}  // namespace
}  // namespace tarnwick::host
