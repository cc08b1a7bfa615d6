#pragma once
// Bytes in memory that a plug-in reads its state from or writes it to, with
// the faults a host's stream may show: it can hand its bytes over in small
// pieces, fail from a position on, misreport what it read, and fill the part
// of a read it could not deliver with a pattern, which shows a plug-in that
// takes bytes that never came. Each format's stream object answers its
// interface's calls with these.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::host {

// The largest state the host takes from a plug-in, in any format: a guard
// against a nonsense size taking the host's memory with it.
inline constexpr size_t kMaxStateBytes = size_t(1) << 30;

struct ByteStream {
  explicit ByteStream(std::vector<uint8_t> initial = {}) : bytes(std::move(initial)) {}

  std::vector<uint8_t> bytes;
  size_t position = 0;
  size_t mostPerCall = SIZE_MAX;     // bytes one read or write moves at most
  size_t failsFrom = SIZE_MAX;       // a read or write at or past this position fails
  bool claimsMoreThanAsked = false;  // a read reports one byte more than was asked for
  int undeliveredFill = -1;          // 0..255: what a short read leaves in the rest of the buffer
  int calls = 0;
  bool readPastEnd = false;  // a read asked for more than was left
  // A write would have taken the bytes past kMaxStateBytes: it failed, and
  // this is the end it asked for.
  uint64_t refusedEnd = 0;

  // The count a read or write reports (0 at the end of the bytes), or -1
  // where the stream fails.
  int64_t readInto(void* buffer, size_t count);
  int64_t writeFrom(const void* buffer, size_t count);
  // Why the bytes written are not a state the host takes, or "" when they are.
  std::string sizeProblem() const;
};

}  // namespace tarnwick::host
