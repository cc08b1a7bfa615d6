#include "state_stream.h"

#include <cstdint>

namespace tarnwick::vst3 {

namespace {

constexpr int32_t kBlockSize = static_cast<int32_t>(core::kStateBlockSize);

// Moves the block through transfer(offset, count, &done) until it is all
// through; a call that fails, moves nothing or claims more than it was given
// ends it.
template <typename Transfer>
bool transferBlock(Transfer&& transfer) {
  int32_t through = 0;
  while (through < kBlockSize) {
    const int32_t wanted = kBlockSize - through;
    int32_t done = 0;
    if (transfer(through, wanted, &done) != V3_OK || done <= 0 || done > wanted) return false;
    through += done;
  }
  return true;
}

}  // namespace

bool readStateBlock(v3_bstream** stream, core::StateBlock& block) {
  if (!stream) return false;
  return transferBlock([&](int32_t offset, int32_t count, int32_t* done) {
    return v3_cpp_obj(stream)->read(stream, block.data() + offset, count, done);
  });
}

bool writeStateBlock(v3_bstream** stream, const core::StateBlock& block) {
  if (!stream) return false;
  core::StateBlock copy = block;  // the interface's write takes a writable buffer
  return transferBlock([&](int32_t offset, int32_t count, int32_t* done) {
    return v3_cpp_obj(stream)->write(stream, copy.data() + offset, count, done);
  });
}

}  // namespace tarnwick::vst3
