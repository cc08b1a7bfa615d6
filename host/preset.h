#pragma once
// Program presets between a file and a running instance: what a preset file
// holds is applied to the plug-in the way its flags ask (a state block or the
// parameter values), and the plug-in's current program is turned back into
// a preset file's bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "host/fxp.h"
#include "host/plugin_instance.h"

namespace tarnwick::host {

// Reads the preset file at path and applies it. False, with the reason in
// error, for a file that cannot be read, is no program preset, is another
// plug-in's, or does not fit this plug-in. Its values are checked as --set
// checks a setting wherever they are known: a parameter list's, and our own
// plug-in's state block (another plug-in's block is handed over as it is).
// A value that is not a number is refused; one outside 0 to 1 is clamped
// with a warning in warnings. note receives a remark worth showing (a preset
// saved by another version of the plug-in), or nothing.
bool loadPreset(PluginInstance& plugin, const std::string& path, std::string& error,
                std::string& note, std::vector<std::string>& warnings);

// Reads the preset file at path as a program of the plug-in pluginId; false,
// with the reason naming the file, if it cannot be read, is no program
// preset or is another plug-in's.
bool readPresetFile(const std::string& path, int32_t pluginId, fxp::Program& program,
                    std::string& error);

// Our own plug-in's state block from the preset at path, checked as the
// plug-in will restore it: false, with the reason, if it is too short to be
// taken or holds a value that is not a number; a warning for each value
// outside 0 to 1, which is clamped.
bool checkOwnStateBlock(const std::vector<uint8_t>& block, const std::string& path,
                        std::vector<std::string>& warnings, std::string& error);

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

// The plug-in's current program as the bytes of a preset file; false, with
// the reason in error, if the plug-in gives no state.
bool presetBytes(PluginInstance& plugin, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace tarnwick::host
