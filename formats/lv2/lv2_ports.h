#pragma once
// The LV2 plug-in's port layout and the symbols hosts use for the ports. The
// URI, the names, the vendor and the parameters themselves come from the
// effect's identity and parameter table.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/parameter_table.h"

namespace tarnwick::lv2 {

// Port indices: the audio ports first, then one control port per parameter in
// the table's order.
inline constexpr uint32_t kInputLeftPort = 0;
inline constexpr uint32_t kInputRightPort = 1;
inline constexpr uint32_t kOutputLeftPort = 2;
inline constexpr uint32_t kOutputRightPort = 3;
inline constexpr uint32_t kFirstControlPort = 4;
inline constexpr uint32_t kPortCount = kFirstControlPort + core::kParameterCount;

inline constexpr uint32_t controlPort(int parameterIndex) {
  return kFirstControlPort + static_cast<uint32_t>(parameterIndex);
}

// The port symbol of a parameter: its name in lower case, with every character
// that may not stand in a symbol replaced by '_' ("H Meat" becomes "h_meat").
inline std::string controlSymbol(std::string_view parameterName) {
  std::string symbol;
  for (const char ch : parameterName) {
    if (ch >= 'A' && ch <= 'Z') {
      symbol += static_cast<char>(ch - 'A' + 'a');
    } else if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
      symbol += ch;
    } else {
      symbol += '_';
    }
  }
  return symbol;
}

}  // namespace tarnwick::lv2
