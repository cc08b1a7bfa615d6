#pragma once
// The state block through a host's stream. A stream may hand over or take
// fewer bytes than asked in one call, so both directions go on until the
// block is through, the stream ends or it fails.

#include "core/state_block.h"
#include "travesty/bstream.h"

namespace tarnwick::vst3 {

// True once all 40 bytes are in block; false if the stream ended or failed
// first, or answered with more bytes than were asked for. Bytes after the
// block are left unread.
bool readStateBlock(v3_bstream** stream, core::StateBlock& block);

// True once the stream has taken all 40 bytes.
bool writeStateBlock(v3_bstream** stream, const core::StateBlock& block);

}  // namespace tarnwick::vst3
