// What the effect decides alike for every format, as an LV2 host meets it:
// which sample rates an instance may be made at.

#include <gtest/gtest.h>

#include "lv2_test_support.h"
#include "tests/support/sample_rate_cases.h"

namespace tarnwick::testing {
namespace {

TEST(Lv2EffectPolicyTest, InstantiatesAtTheRatesEveryFormatTakes) {
  const LV2_Descriptor* descriptor = loadDescriptor(0);
  ASSERT_NE(descriptor, nullptr);
  for (const SampleRateCase& c : kSampleRateCases) {
    LV2_Handle handle = descriptor->instantiate(descriptor, c.rate, "", nullptr);
    EXPECT_EQ(handle != nullptr, c.accepted) << c.rate;
    if (handle) descriptor->cleanup(handle);
  }
}

}  // namespace
}  // namespace tarnwick::testing
