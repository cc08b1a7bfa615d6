#pragma once
// What every format's processing checks count of the process calls they
// make: how many, and the heap blocks a plug-in takes or gives back in them
// where the build can count that.

#include <functional>

namespace tarnwick::validator {

struct CallCounts {
  int calls = 0;
  long allocations = 0;          // heap blocks taken or given back, where counted
  int firstAllocatingCall = -1;  // 0-based, among the calls

  // Makes one process call, its heap use counted on this thread with
  // countAllocations (where the build counts it).
  void make(const std::function<void()>& call, bool countAllocations);
};

}  // namespace tarnwick::validator
