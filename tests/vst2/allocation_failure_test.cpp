// Lack of memory while an instance is made: the entry point gives none, lets
// no exception out, and leaves nothing allocated behind. The allocator hook
// replaces the global allocation functions; on Linux the loaded module's C++
// runtime calls resolve to them, so the n-th allocation of an entry call can
// be made to fail.

#include <gtest/gtest.h>

#include "host/allocation_hook.h"
#include "tests/support/vst2_host.h"

namespace tarnwick::testing {
namespace {

using host::AllocationCounts;
using host::countAllocations;

TEST(AllocationFailureTest, EveryFailedAllocationGivesNoneAndLeaksNothing) {
  ASSERT_TRUE(PluginModule::get().loaded()) << PluginModule::get().loadError();
  const EntryProc entry = PluginModule::get().entry("VSTPluginMain");
  ASSERT_NE(entry, nullptr);

  // Fail the first allocation of an entry call, then the second, and so on,
  // until an entry call makes it through without reaching the failing one.
  bool succeeded = false;
  long failedCalls = 0;
  for (long n = 1; n < 64 && !succeeded; ++n) {
    SCOPED_TRACE(n);
    TestHost::reset();
    TestHost::calls.reserve(8);  // the host's own bookkeeping must not count
    vst::AEffect* effect = nullptr;
    const AllocationCounts making =
        countAllocations([&] { effect = entry(&TestHost::callback); }, n);
    AllocationCounts closing;
    if (effect) {
      succeeded = true;
      EXPECT_LT(making.newCalls, n) << "an instance came back although an allocation failed";
      closing =
          countAllocations([&] { effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f); });
    } else {
      ++failedCalls;
      EXPECT_EQ(making.newCalls, n) << "none came back without an allocation failing";
    }
    EXPECT_EQ(making.allocations + closing.allocations, making.releases + closing.releases)
        << "blocks left allocated";
  }
  EXPECT_TRUE(succeeded);
  // The instance's storage and the capability names at least were made to fail.
  EXPECT_GE(failedCalls, 2);
}

}  // namespace
}  // namespace tarnwick::testing
