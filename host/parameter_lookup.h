#pragma once
// Finds a plug-in parameter by what a user types: its index, its symbol
// (where the format gives parameters symbols, as LV2 does), its name in any
// letter case, or a prefix of its name that fits no other parameter.

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::host {

class Plugin;

// Returns the index, or -1 with the reason (listing the valid names) in error.
// symbols is empty, or holds each parameter's symbol ("" for none).
int findParameter(const std::vector<std::string>& names, const std::string& key, std::string& error,
                  const std::vector<std::string>& symbols = {});

// A NAME=VALUE setting, checked: the value is a number from 0 to 1.
struct ParameterSetting {
  int index = -1;
  float value = 0.0f;
};
// Parses a NAME=VALUE setting; false, with the reason in error, for an
// unknown name, a malformed setting or a value outside 0 to 1.
bool parseSetting(const std::vector<std::string>& names, const std::string& text,
                  ParameterSetting& setting, std::string& error,
                  const std::vector<std::string>& symbols = {});

// The names of the plug-in's parameters that settings can reach (the first
// kMaxListedParameters).
std::vector<std::string> settingNames(Plugin& plugin);
// Their symbols, for a format that has them; empty for one that has none.
std::vector<std::string> settingSymbols(Plugin& plugin);

// Each NAME=VALUE text checked against those names, into parsed; false, with
// the reason, for the first that names no parameter or has a bad value.
bool parseSettings(Plugin& plugin, const std::vector<std::string>& texts,
                   std::vector<ParameterSetting>& parsed, std::string& error);

}  // namespace tarnwick::host
