// Faults the fuzzers and sanitizers found, each pinned where it was found: at
// the module's record, as a host reaches it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "host/guarded_memory.h"
#include "tests/support/vst2_host.h"

namespace tarnwick::testing {
namespace {

using namespace vst;

// effSetChunk's size arrives pointer-sized. On a 64-bit host a value outside
// the 32-bit range (negative, or past 4 GiB) used to be cut to its low 32 bits,
// so a negative size could become 40 and the restore read 40 bytes the host
// never offered. Such sizes now count as no block (negative) or as the largest
// one (too large), never as a small positive one.
TEST(FindingsTest, SetChunkSizeOutsideThe32BitRangeDoesNotWrap) {
  if (sizeof(VstIntPtr) < 8) GTEST_SKIP() << "a 32-bit value cannot leave the 32-bit range";
  ASSERT_TRUE(PluginModule::get().loaded()) << PluginModule::get().loadError();
  TestHost::reset();
  Instance instance;
  ASSERT_TRUE(instance);

  // Eight bytes the host owns, then memory that faults when read.
  host::GuardedBlock owned(8);
  std::memset(owned.data(), 0, 8);
  const int64_t kNegativeWrapsTo40 = -(int64_t{1} << 32) + 40;
  EXPECT_EQ(
      instance.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(kNegativeWrapsTo40), owned.data()),
      0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(instance.getParameter(i), 0.5f) << i;

  // A size past 4 GiB whose low 32 bits are small still restores a whole block.
  host::GuardedBlock block(40);
  const float quarter = 0.25f;
  for (int i = 0; i < 10; ++i) std::memcpy(block.data() + 4 * i, &quarter, 4);
  EXPECT_EQ(instance.dispatch(effSetChunk, 0, static_cast<VstIntPtr>((int64_t{1} << 32) + 8),
                              block.data()),
            0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(instance.getParameter(i), 0.25f) << i;
}

}  // namespace
}  // namespace tarnwick::testing
