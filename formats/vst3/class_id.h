#pragma once
// A class ID as the interface passes it, 16 bytes, from the text the identity
// keeps: 32 hex digits, the four 32-bit words of the ID most significant
// digit first, which is also how hosts show and store it. On Windows the
// interface lays the bytes out as COM does (the first word and each half of
// the second little-endian, the rest big-endian); everywhere else all of it
// is big-endian. The text is the same everywhere; the bytes are not.

#include <cstdint>

#include "travesty/base.h"

namespace tarnwick::vst3 {

struct ClassId {
  v3_tuid bytes;
};

namespace class_id_detail {

constexpr uint32_t hexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  // Reached only for a bad identity, while compiling: it stops the build.
  throw "a class ID is 32 hex digits";
}

constexpr uint32_t word(const char* text, int index) {
  uint32_t value = 0;
  for (int i = 0; i < 8; ++i) value = value << 4 | hexDigit(text[8 * index + i]);
  return value;
}

constexpr uint8_t byte(uint32_t value, int shift) { return static_cast<uint8_t>(value >> shift); }

}  // namespace class_id_detail

constexpr ClassId classIdFromText(const char (&text)[33]) {
  using class_id_detail::byte;
  const uint32_t a = class_id_detail::word(text, 0);
  const uint32_t b = class_id_detail::word(text, 1);
  const uint32_t c = class_id_detail::word(text, 2);
  const uint32_t d = class_id_detail::word(text, 3);
#if V3_COM_COMPAT
  return {{byte(a, 0), byte(a, 8), byte(a, 16), byte(a, 24), byte(b, 16), byte(b, 24), byte(b, 0),
           byte(b, 8), byte(c, 24), byte(c, 16), byte(c, 8), byte(c, 0), byte(d, 24), byte(d, 16),
           byte(d, 8), byte(d, 0)}};
#else
  return {{byte(a, 24), byte(a, 16), byte(a, 8), byte(a, 0), byte(b, 24), byte(b, 16), byte(b, 8),
           byte(b, 0), byte(c, 24), byte(c, 16), byte(c, 8), byte(c, 0), byte(d, 24), byte(d, 16),
           byte(d, 8), byte(d, 0)}};
#endif
}

}  // namespace tarnwick::vst3
