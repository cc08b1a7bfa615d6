// The meter takes a stream without allocating, however long it runs: what it
// keeps is all there from its construction.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/loudness_meter.h"
#include "test_signals.h"
#include "tests/support/allocation_expectations.h"

namespace tarnwick::testing {
namespace {

TEST(LoudnessMeterRealtimeTest, AddsWithoutAllocating) {
  Signal s = noise(48000, 2, 4.0, -20.0);
  s.samples[12345] = NAN;  // the cleaning path too
  analysis::LoudnessMeter meter(2, 48000);
  expectNoAllocationOrLock("adding 40 s", [&] {
    for (int round = 0; round < 10; ++round) {
      for (int64_t done = 0; done < s.frames(); done += 1000) {
        meter.add(s.samples.data() + done * 2, std::min<int64_t>(1000, s.frames() - done));
      }
    }
  });
  EXPECT_EQ(meter.figures().frames, 10 * s.frames());
}

}  // namespace
}  // namespace tarnwick::testing
