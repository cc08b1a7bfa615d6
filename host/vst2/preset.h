#pragma once
// Program presets between an FXP file and a VST 2.4 instance: what the file
// holds is applied the way the plug-in's flags ask (a state block or the
// parameter values), and its current program is turned back into a file's bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "host/vst2/instance.h"

namespace tarnwick::host::vst2 {

// Reads the preset file at path and applies it, as host/preset.h's
// loadProgramPreset says.
bool loadPreset(Vst2Instance& plugin, const std::string& path, std::string& error,
                std::string& note, std::vector<std::string>& warnings);

// The plug-in's current program as the bytes of a preset file (programPresetBytes).
bool presetBytes(Vst2Instance& plugin, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace tarnwick::host::vst2
