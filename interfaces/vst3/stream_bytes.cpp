#include "vst3/stream_bytes.h"

namespace tarnwick::vst3 {

namespace {

// Moves count bytes through transfer(offset, wanted, &done) until they are
// all through; a call that fails, moves nothing or claims more than it was
// given ends it.
template <typename Transfer>
bool transferAll(int32_t count, Transfer&& transfer) {
  int32_t through = 0;
  while (through < count) {
    const int32_t wanted = count - through;
    int32_t done = 0;
    if (transfer(through, wanted, &done) != V3_OK || done <= 0 || done > wanted) return false;
    through += done;
  }
  return true;
}

}  // namespace

bool readBytes(v3_bstream** stream, void* bytes, int32_t count) {
  if (!stream || !bytes) return false;
  unsigned char* at = static_cast<unsigned char*>(bytes);
  return transferAll(count, [&](int32_t offset, int32_t wanted, int32_t* done) {
    return v3_cpp_obj(stream)->read(stream, at + offset, wanted, done);
  });
}

bool writeBytes(v3_bstream** stream, void* bytes, int32_t count) {
  if (!stream || !bytes) return false;
  unsigned char* at = static_cast<unsigned char*>(bytes);
  return transferAll(count, [&](int32_t offset, int32_t wanted, int32_t* done) {
    return v3_cpp_obj(stream)->write(stream, at + offset, wanted, done);
  });
}

}  // namespace tarnwick::vst3
