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
// The version field of the preset files statePresetBytes writes: formats that
// give a plug-in's version only as text say 1 there, as the VST 2.4 build of
// our own effect does; it is not compared on loading them.
inline constexpr int32_t kStatePresetVersion = 1;

// The bytes of a preset file that holds the state as its opaque block.
std::vector<uint8_t> statePresetBytes(int32_t pluginId, int32_t numParams, const std::string& name,
                                      std::vector<uint8_t> state);

// A plug-in whose programs are presets of either kind, as a VST 2.4 plug-in's
// are: its state block where it keeps its programs as blocks, its parameter
// values otherwise; a program has a name, and the file the plug-in's version.
class ProgramHolder {
 public:
  virtual int32_t presetId() = 0;
  virtual int32_t presetVersion() = 0;
  virtual bool keepsStateBlocks() = 0;
  virtual int32_t parameterCount() = 0;
  virtual std::string parameterName(int32_t index) = 0;
  virtual std::vector<float> parameterValues() = 0;
  virtual void setParameter(int32_t index, float value) = 0;
  // Empty, with the reason in problem, when the plug-in gives none.
  virtual std::vector<uint8_t> stateBlock(std::string& problem) = 0;
  virtual void setStateBlock(const std::vector<uint8_t>& block) = 0;
  virtual std::string programName() = 0;
  virtual void setProgramName(const std::string& name) = 0;

 protected:
  ~ProgramHolder() = default;
};

// Reads the preset file at path and applies it. False, with the reason in
// error, for a file that cannot be read, is no program preset, is another
// plug-in's, or does not fit this plug-in. Its values are checked as --set
// checks a setting wherever they are known: a parameter list's, and our own
// plug-in's state block (another plug-in's block is handed over as it is).
// A value that is not a number is refused; one outside 0 to 1 is clamped
// with a warning in warnings. note receives a remark worth showing (a preset
// saved by another version of the plug-in), or nothing.
bool loadProgramPreset(ProgramHolder& plugin, const std::string& path, std::string& error,
                       std::string& note, std::vector<std::string>& warnings);
// The plug-in's current program as the bytes of a preset file; false, with
// the reason in error, if the plug-in gives no state.
bool programPresetBytes(ProgramHolder& plugin, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace tarnwick::host
