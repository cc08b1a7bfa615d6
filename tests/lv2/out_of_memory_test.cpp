// Lack of memory while the host makes an instance: instantiate gives none and
// lets no exception out. The allocator hook makes the n-th allocation of the
// call fail; the module's C++ runtime calls resolve to it on Linux.

#include <gtest/gtest.h>

#include "host/allocation_hook.h"
#include "tests/lv2/lv2_test_support.h"

namespace tarnwick::testing {
namespace {

TEST(Lv2OutOfMemoryTest, AFailedAllocationGivesNoInstanceAndNoException) {
  std::string error;
  const LV2_Descriptor* descriptor = loadDescriptor(0, &error);
  ASSERT_NE(descriptor, nullptr) << error;
  bool made = false;
  for (long n = 1; n < 64 && !made; ++n) {
    SCOPED_TRACE(n);
    LV2_Handle handle = nullptr;
    bool threw = false;
    const host::AllocationCounts counts = host::countAllocations(
        [&] {
          try {
            handle = descriptor->instantiate(descriptor, 48000.0, "", nullptr);
          } catch (...) {
            threw = true;
          }
        },
        n);
    EXPECT_FALSE(threw) << "an exception left instantiate";
    if (handle) {
      made = true;
      EXPECT_LT(counts.newCalls, n) << "an instance came back although an allocation failed";
      descriptor->cleanup(handle);
    }
  }
  EXPECT_TRUE(made);
}

}  // namespace
}  // namespace tarnwick::testing
