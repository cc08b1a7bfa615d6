// The rendering thread hands its blocks to the meters' thread without
// allocating or locking, the ring full or not: what it needs is there from
// begin() on.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/loudness_observer.h"
#include "tests/support/allocation_expectations.h"

namespace tarnwick::testing {
namespace {

TEST(MeterThreadRealtimeTest, PassesBlocksWithoutAllocating) {
  std::vector<double> block(2 * 4096);
  for (size_t i = 0; i < block.size(); ++i) block[i] = 0.3 * std::sin(0.01 * double(i));
  render::LoudnessObserver observer({}, true);
  observer.begin(48000, 2, 2);
  // 100 blocks at once outrun the meters: the ring fills and is waited on.
  expectNoAllocationOrLock("passing 100 blocks", [&] {
    for (int n = 0; n < 100; ++n) {
      observer.input(block.data(), 4096);
      observer.output(block.data(), 4096);
    }
  });
  render::FileResult result;
  observer.end(result);
  ASSERT_TRUE(result.outputLoudness);
  EXPECT_EQ(result.outputLoudness->frames, 100 * 4096);
}

}  // namespace
}  // namespace tarnwick::testing
