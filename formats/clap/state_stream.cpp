/*
 * Passes a state block through the host's callbacks in two mirrored loops, each asking for just
 * the bytes still outstanding.
 */
#include "state_stream.h"

#include <cstdint>

namespace tarnwick::clap {

bool readStateBlock(const clap_istream_t* stream, core::StateBlock& block) {
  if (!stream || !stream->read) return false;
  uint64_t done = 0;
  while (done < block.size()) {
    const uint64_t wanted = block.size() - done;
    const int64_t got = stream->read(stream, block.data() + done, wanted);
    // Zero must end the loop, or it would spin forever. The upper bound keeps done within size(),
    // so wanted cannot wrap. On failure the block may be partly overwritten.
    if (got <= 0 || static_cast<uint64_t>(got) > wanted) return false;
    done += static_cast<uint64_t>(got);
  }
  return true;
}

bool writeStateBlock(const clap_ostream_t* stream, const core::StateBlock& block) {
  if (!stream || !stream->write) return false;
  uint64_t done = 0;
  while (done < block.size()) {
    const uint64_t wanted = block.size() - done;
    const int64_t taken = stream->write(stream, block.data() + done, wanted);
    if (taken <= 0 || static_cast<uint64_t>(taken) > wanted) return false;
    done += static_cast<uint64_t>(taken);
  }
  return true;
}

}  // namespace tarnwick::clap
