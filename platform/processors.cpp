/*
 * Takes the count from the Linux affinity mask, or from the standard library elsewhere and when
 * the mask cannot be read.
 */
#include "platform/processors.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <thread>

namespace tarnwick::platform {

int availableProcessors() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
  // hardware_concurrency() may return 0 when it cannot tell, so the floor of 1 is applied here.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace tarnwick::platform
