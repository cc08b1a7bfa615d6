#pragma once
// The effect's ten parameters, written once: a parameter's index is its row.
// Everything that names, labels or counts parameters reads this table.

#include <array>

#include "dsp/processor.h"

namespace tarnwick::params {

struct ParameterInfo {
  const char* name;   // at most 7 characters, so it fits the host's 8
  const char* label;  // the unit shown beside the value; none of ours has one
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

inline constexpr float kDefaultValue = 0.5f;

}  // namespace tarnwick::params
