#include "state_stream.h"

#include "vst3/stream_bytes.h"

namespace tarnwick::vst3 {

namespace {

constexpr int32_t kBlockSize = static_cast<int32_t>(core::kStateBlockSize);

}  // namespace

bool readStateBlock(v3_bstream** stream, core::StateBlock& block) {
  return readBytes(stream, block.data(), kBlockSize);
}

bool writeStateBlock(v3_bstream** stream, const core::StateBlock& block) {
  core::StateBlock copy = block;  // the interface's write takes a writable buffer
  return writeBytes(stream, copy.data(), kBlockSize);
}

}  // namespace tarnwick::vst3
