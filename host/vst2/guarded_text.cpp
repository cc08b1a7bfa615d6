/*
 * Lends out a text buffer filled with a known byte and works out afterwards, from the bytes that
 * changed, how far it was written. The reply is only meaningful once the call that was given
 * data() has returned.
 */
#include "host/vst2/guarded_text.h"

#include <cstring>

namespace tarnwick::host::vst2 {

std::string TextReply::problem() const {
  if (ok()) return {};
  std::string what;
  if (overrun > 0)
    what = "wrote " + std::to_string(overrun) + " byte" + (overrun == 1 ? "" : "s") + " past its " +
           std::to_string(capacity) + "-byte buffer";
  if (!terminated) {
    if (!what.empty()) what += ", ";
    what += "left the text unterminated within " + std::to_string(capacity) + " bytes";
  }
  return what;
}

GuardedText::GuardedText(size_t limit)
    : capacity_(limit + 1), bytes_(capacity_ + kGuardBytes, static_cast<char>(kFill)) {}

TextReply GuardedText::reply(long long result) const {
  TextReply r;
  r.result = result;
  r.capacity = capacity_;
  const auto fill = static_cast<char>(kFill);
  // Searches back from the end for the furthest changed byte. With a limit of 8 the capacity is 9,
  // so a last change at index 11 is an overrun of 11 - 9 + 1 = 3 bytes.
  size_t lastChanged = bytes_.size();
  for (size_t i = bytes_.size(); i-- > 0;)
    if (bytes_[i] != fill) {
      lastChanged = i;
      break;
    }
  r.written = lastChanged != bytes_.size();
  // An untouched buffer counts as ok: the text stays empty and terminated keeps its default of
  // true.
  if (!r.written) return r;
  if (lastChanged >= capacity_) r.overrun = lastChanged - capacity_ + 1;
  const void* zero = std::memchr(bytes_.data(), '\0', capacity_);
  r.terminated = zero != nullptr;
  // The text as the plug-in meant it, even when it ran past its buffer.
  const void* end = std::memchr(bytes_.data(), '\0', bytes_.size());
  size_t length =
      end ? static_cast<size_t>(static_cast<const char*>(end) - bytes_.data()) : lastChanged + 1;
  r.text.assign(bytes_.data(), length);
  return r;
}

}  // namespace tarnwick::host::vst2
