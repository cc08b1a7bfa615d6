#pragma once
// The effect's ten parameters, written once: a parameter's index is its row.
// Everything that names, labels or counts parameters, in any format, reads
// this table.

#include <array>
#include <cstdint>
#include <string_view>

#include "dsp/processor_state.h"

namespace tarnwick::core {

struct ParameterInfo {
  std::string_view name;
  std::string_view label;  // the unit shown beside the value; none of ours has one
};

inline constexpr std::array<ParameterInfo, 10> kParameterTable = {{
    {"Hell", ""},
    {"Fizz", ""},
    {"Pick", ""},
    {"Satan", ""},
    {"Danger", ""},
    {"Crtical", ""},
    {"H Meat", ""},
    {"L Meat", ""},
    {"Swing", ""},
    {"Rarely", ""},
}};

inline constexpr int kParameterCount = static_cast<int>(kParameterTable.size());
static_assert(kParameterCount == dsp::kParameterCount,
              "the processor takes one value per row of the table");

// Every parameter spans 0 to 1 and starts in the middle.
inline constexpr float kMinimumValue = 0.0f;
inline constexpr float kMaximumValue = 1.0f;
inline constexpr float kDefaultValue = 0.5f;

// Any other index, negative ones included, names no parameter.
inline constexpr bool isParameterIndex(int32_t index) {
  return index >= 0 && index < kParameterCount;
}

}  // namespace tarnwick::core
