#pragma once
// Four-character codes, the identifiers of preset files and VST 2.4 plug-ins:
// four bytes in a 32-bit number, the first character most significant.

#include <cstdint>
#include <string>

namespace tarnwick::host {

constexpr int32_t fourCharCode(char a, char b, char c, char d) {
  return static_cast<int32_t>(uint32_t(static_cast<unsigned char>(a)) << 24 |
                              uint32_t(static_cast<unsigned char>(b)) << 16 |
                              uint32_t(static_cast<unsigned char>(c)) << 8 |
                              uint32_t(static_cast<unsigned char>(d)));
}

// An identifier as its four characters, with unprintable ones as '?'.
std::string fourCharText(int32_t id);

}  // namespace tarnwick::host
