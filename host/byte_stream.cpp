/*
 * Moves bytes between a plug-in's buffer and the vector, as far as the chosen faults allow. Reads
 * and writes share one position, which advances by the bytes really moved, whatever count is
 * reported.
 */
#include "host/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace tarnwick::host {

int64_t ByteStream::readInto(void* buffer, size_t count) {
  ++calls;
  if (position >= failsFrom) return -1;
  const size_t left = position < bytes.size() ? bytes.size() - position : 0;
  // With 40 bytes, position 30, mostPerCall 7 and failsFrom 35, a read of 20 gets min(20, 7, 10,
  // 5) = 5; the next starts at 35 and fails.
  const size_t n = std::min({count, mostPerCall, left, failsFrom - position});
  if (count > left) readPastEnd = true;
  if (n > 0) std::memcpy(buffer, bytes.data() + position, n);
  if (undeliveredFill >= 0 && n < count)
    std::memset(static_cast<uint8_t*>(buffer) + n, undeliveredFill, count - n);
  position += n;
  return claimsMoreThanAsked ? static_cast<int64_t>(count) + 1 : static_cast<int64_t>(n);
}

int64_t ByteStream::writeFrom(const void* buffer, size_t count) {
  ++calls;
  if (position >= failsFrom) return -1;
  const size_t n = std::min({count, mostPerCall, failsFrom - position});
  // Checked before the plug-in's buffer is touched: a count it cannot hold
  // is a lie about its size.
  if (n > kMaxStateBytes - std::min(position, kMaxStateBytes)) {
    // Above 0 whenever it is set, so sizeProblem can take 0 as no refusal.
    refusedEnd = static_cast<uint64_t>(position) + n;
    return -1;
  }
  if (bytes.size() < position + n) bytes.resize(position + n);
  if (n > 0) std::memcpy(bytes.data() + position, buffer, n);
  position += n;
  return static_cast<int64_t>(n);
}

std::string ByteStream::sizeProblem() const {
  if (refusedEnd == 0) return {};
  return "its state would reach " + std::to_string(refusedEnd) + " bytes, past the " +
         std::to_string(kMaxStateBytes) + " the host takes";
}

}  // namespace tarnwick::host
