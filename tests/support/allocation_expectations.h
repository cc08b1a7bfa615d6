#pragma once
// The real-time tests' one expectation: work that makes no heap allocation
// or release and takes no lock, as the allocator hook counts them.

#include <gtest/gtest.h>

#include <functional>

#include "host/allocation_hook.h"

namespace tarnwick::testing {

inline void expectNoAllocationOrLock(const char* what, const std::function<void()>& work) {
  const host::AllocationCounts counts = host::countAllocations(work);
  EXPECT_EQ(counts.allocations + counts.releases, 0) << what << ": allocations or releases";
  EXPECT_EQ(counts.locks, 0) << what << ": locks taken";
}

}  // namespace tarnwick::testing
