#pragma once
// Bytes through a host's stream. A stream may hand over or take fewer bytes
// than asked in one call, so both directions go on until all of them are
// through, the stream ends or it fails.

#include <cstdint>

#include "travesty/bstream.h"

namespace tarnwick::vst3 {

// True once all count bytes are in bytes; false if the stream ended or failed
// first, or answered with more bytes than were asked for. Bytes after them
// are left unread.
bool readBytes(v3_bstream** stream, void* bytes, int32_t count);

// True once the stream has taken all count bytes. The interface's write takes
// a writable buffer, so bytes is best the caller's copy.
bool writeBytes(v3_bstream** stream, void* bytes, int32_t count);

}  // namespace tarnwick::vst3
