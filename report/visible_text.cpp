/*
 * Walks a text once from the front, copying what can be shown and writing the rest as escapes.
 * visibleText handles ASCII itself and asks utf8Sequence about bytes from 0x80 on; the length it
 * returns decides both what is written and how far to move.
 */
#include "report/visible_text.h"

#include <cstdint>
#include <cstdio>

namespace tarnwick::report {
namespace {

// The length of the UTF-8 sequence at the start of text and its code
// point, or 0 where it is not a valid one (overlong forms and surrogates
// included).
size_t utf8Sequence(std::string_view text, uint32_t& codePoint) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  // The text must not be empty; visibleText calls this only with at least one byte left.
  const uint8_t lead = byte(0);
  size_t length = 0;
  uint32_t minimum = 0;
  // C0 and C1 could only start overlong forms, and F5 and above only code points past U+10FFFF, so
  // they are refused with the stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, codePoint = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, codePoint = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(i) & 0x3Fu);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint < 0xE000))
    return 0;
  return length;
}

}  // namespace

std::string visibleText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  char escape[8];
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
      ++i;
      continue;
    }
    uint32_t codePoint = 0;
    const size_t length = c >= 0x80 ? utf8Sequence(text.substr(i), codePoint) : 0;
    if (length > 0 && codePoint >= 0xA0) {
      shown.append(text.substr(i, length));
    } else if (length > 0) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(codePoint));
      shown += escape;
    } else {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
      shown += escape;
    }
    // A bad byte is passed over alone, so a valid sequence right after it is still found.
    i += length > 0 ? length : 1;
  }
  return shown;
}

}  // namespace tarnwick::report
