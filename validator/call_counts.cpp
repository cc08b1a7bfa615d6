/*
 * Wraps a process call so that the running totals of calls and heap blocks grow with it.
 */
#include "validator/call_counts.h"

#if TARNWICK_VALIDATOR_COUNTS_ALLOCATIONS
#include "host/allocation_hook.h"
#endif

namespace tarnwick::validator {

void CallCounts::make(const std::function<void()>& call, [[maybe_unused]] bool countAllocations) {
#if TARNWICK_VALIDATOR_COUNTS_ALLOCATIONS
  if (countAllocations) {
    const host::AllocationCounts counts = host::countAllocations(call);
    const long used = counts.allocations + counts.releases;
    // calls still holds this call's 0-based index, as it goes up only at the end.
    if (used > 0 && firstAllocatingCall < 0) firstAllocatingCall = calls;
    allocations += used;
  } else {
    call();
  }
#else
  call();
#endif
  ++calls;
}

}  // namespace tarnwick::validator
