#pragma once
// Our own effect among the plug-ins the host loads: how it is known in each
// format, the identifier its presets carry in every format, and the check of
// its state block, which the host knows as the effect will restore it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/identity.h"
#include "host/plugin.h"

namespace tarnwick::host {

// Our effect's state block is the same in every format, so its presets carry
// its VST 2.4 identifier in all of them and move between formats.
inline constexpr int32_t kOurPresetId = core::kVst2UniqueIdCode;

// Our effect's persistent identifier in format (see Plugin::persistentId), or
// "" for a format it is not built in.
std::string_view ourPersistentId(PluginFormat format);
// Whether a plug-in of format with this persistent identifier is our effect.
bool isOurs(PluginFormat format, std::string_view persistentId);
bool isOurs(const Plugin& plugin);

// The plug-in's tail as it answers now (Plugin::tail), except that our own
// effect's output is known to end with its input, whatever its format lets it
// say (its VST 2.4 build answers the base's "not known", as it always has).
PluginTail tailOf(Plugin& plugin);

// Our own plug-in's state block from the preset at path, checked as the
// plug-in will restore it: false, with the reason, if it is too short to be
// taken or holds a value that is not a number; a warning for each value
// outside 0 to 1, which is clamped.
bool checkOwnStateBlock(const std::vector<uint8_t>& block, const std::string& path,
                        std::vector<std::string>& warnings, std::string& error);

}  // namespace tarnwick::host
