#pragma once
// Finds a plug-in parameter by what a user types: its index, its name in any
// letter case, or a prefix of its name that fits no other parameter.

#include <string>
#include <vector>

namespace tarnwick::tools {

// Returns the index, or -1 with the reason (listing the valid names) in error.
int findParameter(const std::vector<std::string>& names, const std::string& key,
                  std::string& error);

// A NAME=VALUE setting, checked: the value is a number from 0 to 1.
struct ParameterSetting {
  int index = -1;
  float value = 0.0f;
};
// Throws UsageError for an unknown name, a malformed setting or a value outside 0 to 1.
ParameterSetting parseSetting(const std::vector<std::string>& names, const std::string& text);

}  // namespace tarnwick::tools
