// Lack of memory while an instance is made: the entry point gives none, lets
// no exception out, and leaves nothing allocated behind. The test program
// replaces the global allocation functions; on Linux the loaded module's C++
// runtime calls resolve to them, so the n-th allocation of an entry call can
// be made to fail.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "plugin_host.h"

namespace {

// Counts live allocations; once armed, the allocation numbered failAt fails.
struct AllocationControl {
  static inline long live = 0;
  static inline long counted = 0;
  static inline long failAt = 0;  // 0: never fail
  static bool shouldFail() { return failAt != 0 && ++counted == failAt; }
};

void* allocate(std::size_t size) {
  if (AllocationControl::shouldFail()) return nullptr;
  void* p = std::malloc(size ? size : 1);
  if (p) ++AllocationControl::live;
  return p;
}

void release(void* p) {
  if (!p) return;
  --AllocationControl::live;
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace tarnwick::testing {
namespace {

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
    const long liveBefore = AllocationControl::live;
    AllocationControl::counted = 0;
    AllocationControl::failAt = n;
    vst::AEffect* effect = entry(&TestHost::callback);
    const long reached = AllocationControl::counted;
    AllocationControl::failAt = 0;
    if (effect) {
      succeeded = true;
      EXPECT_LT(reached, n) << "an instance came back although an allocation failed";
      effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    } else {
      ++failedCalls;
      EXPECT_EQ(reached, n) << "none came back without an allocation failing";
    }
    EXPECT_EQ(AllocationControl::live, liveBefore);
  }
  EXPECT_TRUE(succeeded);
  // The instance's storage and the capability names at least were made to fail.
  EXPECT_GE(failedCalls, 2);
}

}  // namespace
}  // namespace tarnwick::testing
