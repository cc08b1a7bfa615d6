#pragma once
// What the LV2 build adds to the effect's identity: its URI, its port layout
// and the symbols hosts use for the ports. The names, the vendor and the
// parameters themselves come from the shared identity and parameter table.

#include <cstdint>
#include <string>

#include "params/parameter_table.h"

namespace tarnwick::lv2 {

// Hosts store this in their sessions to find the plug-in again; it never changes.
inline constexpr char kPluginUri[] = "urn:quillmere:tarnwick";

// Port indices: the audio ports first, then one control port per parameter in
// the table's order.
inline constexpr uint32_t kInputLeftPort = 0;
inline constexpr uint32_t kInputRightPort = 1;
inline constexpr uint32_t kOutputLeftPort = 2;
inline constexpr uint32_t kOutputRightPort = 3;
inline constexpr uint32_t kFirstControlPort = 4;
inline constexpr uint32_t kPortCount = kFirstControlPort + params::kParameterCount;

// Every parameter spans the platform's 0 to 1; hosts show and automate that range.
inline constexpr float kControlMinimum = 0.0f;
inline constexpr float kControlMaximum = 1.0f;

inline constexpr uint32_t controlPort(int parameterIndex) {
  return kFirstControlPort + static_cast<uint32_t>(parameterIndex);
}

// The port symbol of a parameter: its name in lower case, with every character
// that may not stand in a symbol replaced by '_' ("H Meat" becomes "h_meat").
inline std::string controlSymbol(const char* parameterName) {
  std::string symbol;
  for (const char* c = parameterName; *c; ++c) {
    const char ch = *c;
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
