#pragma once
// Program presets between a file and a running instance: what a preset file
// holds is applied to the plug-in the way its flags ask (a state block or the
// parameter values), and the plug-in's current program is turned back into
// a preset file's bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "host/fxp.h"

namespace tarnwick::host {

// Reads the preset file at path as a program of the plug-in pluginId; false,
// with the reason naming the file, if it cannot be read, is no program
// preset or is another plug-in's.
bool readPresetFile(const std::string& path, int32_t pluginId, fxp::Program& program,
                    std::string& error);

// A preset file that holds a plug-in's state as its opaque block, as VST3
// and CLAP presets do: read as a program of pluginId, refused (naming what
// the format's preset holds, e.g. "a CLAP plug-in's preset holds its
// state") if it holds parameter values instead, and checked as our own
// effect's block where ours is true. False, with the reason, on failure;
// the state in state.
bool readStatePreset(const std::string& path, int32_t pluginId, bool ours, const std::string& holds,
                     std::vector<uint8_t>& state, std::vector<std::string>& warnings,
                     std::string& error);
// The bytes of a preset file that holds the state as its opaque block.
std::vector<uint8_t> statePresetBytes(int32_t pluginId, int32_t numParams, const std::string& name,
                                      std::vector<uint8_t> state);

}  // namespace tarnwick::host
