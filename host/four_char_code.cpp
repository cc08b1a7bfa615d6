/*
 * Turns a 32-bit identifier into four characters, most significant byte first, replacing bytes
 * outside printable ASCII with question marks.
 */
#include "host/four_char_code.h"

namespace tarnwick::host {

std::string fourCharText(int32_t id) {
  std::string text(4, '?');
  auto bits = static_cast<uint32_t>(id);
  for (int i = 0; i < 4; ++i) {
    auto c = static_cast<unsigned char>(bits >> (24 - 8 * i));
    if (c >= 0x20 && c < 0x7F) text[static_cast<size_t>(i)] = static_cast<char>(c);
  }
  return text;
}

}  // namespace tarnwick::host
