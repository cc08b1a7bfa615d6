#pragma once
// A text buffer of the size the interface gives a plug-in, followed by guard
// bytes, so that a plug-in that writes past the end of its buffer or leaves its
// text unterminated is caught and reported instead of trusted.

#include <cstddef>
#include <string>
#include <vector>

namespace tarnwick::host::vst2 {

struct TextReply {
  std::string text;      // what the plug-in wrote, up to its terminator
  long long result = 0;  // the request's answer
  size_t capacity = 0;   // the bytes the interface allows: the limit plus the terminator
  bool written = false;  // the plug-in changed the buffer at all
  bool terminated = true;
  size_t overrun = 0;  // bytes written past the capacity

  bool ok() const { return terminated && overrun == 0; }
  // "" when ok(), else what went wrong, for a report.
  std::string problem() const;
};

class GuardedText {
 public:
  // limit is the interface's character limit; the plug-in gets limit + 1 bytes.
  explicit GuardedText(size_t limit);

  char* data() { return bytes_.data(); }
  // Reads back what the plug-in did with the buffer.
  TextReply reply(long long result) const;

  // Guard bytes: more than any text a plug-in plausibly writes, so that an
  // overrun lands here rather than in the host's memory.
  static constexpr size_t kGuardBytes = 1024;
  static constexpr unsigned char kFill = 0xA5;

 private:
  size_t capacity_;
  std::vector<char> bytes_;
};

}  // namespace tarnwick::host::vst2
