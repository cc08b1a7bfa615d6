#pragma once
// Program presets between an FXP file and a VST 2.4 instance: what the file
// holds is applied the way the plug-in's flags ask (a state block or the
// parameter values), and its current program is turned back into a file's bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "host/vst2/instance.h"

namespace tarnwick::host::vst2 {

// Reads the preset file at path and applies it. False, with the reason in
// error, for a file that cannot be read, is no program preset, is another
// plug-in's, or does not fit this plug-in. Its values are checked as --set
// checks a setting wherever they are known: a parameter list's, and our own
// plug-in's state block (another plug-in's block is handed over as it is).
// A value that is not a number is refused; one outside 0 to 1 is clamped
// with a warning in warnings. note receives a remark worth showing (a preset
// saved by another version of the plug-in), or nothing.
bool loadPreset(Vst2Instance& plugin, const std::string& path, std::string& error,
                std::string& note, std::vector<std::string>& warnings);

// The plug-in's current program as the bytes of a preset file; false, with
// the reason in error, if the plug-in gives no state.
bool presetBytes(Vst2Instance& plugin, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace tarnwick::host::vst2
