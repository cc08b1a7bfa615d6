#pragma once
// The state block through a host's stream. A stream may take or give fewer
// bytes than asked in one call, so both directions go on until all 40 bytes
// are through, the stream ends or it fails.

#include "clap/stream.h"
#include "core/state_block.h"

namespace tarnwick::clap {

// True once all of the block is in block; false if the stream ended or failed
// first, or claimed more bytes than were asked for. Nothing after the block
// is read.
bool readStateBlock(const clap_istream_t* stream, core::StateBlock& block);

// True once the stream has taken the whole block.
bool writeStateBlock(const clap_ostream_t* stream, const core::StateBlock& block);

}  // namespace tarnwick::clap
