/*
 * Moves presets between files and plug-ins, either as an opaque state block or as a list of
 * parameter values. Loading reads the file, checks that it belongs to the plug-in and then checks
 * its contents; in loadProgramPreset the running plug-in is changed only after these checks have
 * passed. Saving fills an fxp::Program and has fxp::write turn it into bytes. Callers that handle
 * the state themselves use readStatePreset and statePresetBytes, while a ProgramHolder is read and
 * changed directly.
 */
#include "host/preset.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/fxp.h"
#include "host/ours.h"
#include "core/state_block.h"
#include "host/preset_value.h"
#include "platform/utf8_paths.h"

namespace tarnwick::host {
namespace {

// Appends the file's content to bytes in pieces of up to 64 KiB; after a failure, bytes may hold a
// part of it.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::FILE* f = platform::openFile(path, "rb");
  if (!f) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  unsigned char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  // fread gives 0 both at the end and on an error, so the stream has to be asked which it was
  // before it is closed.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) error = "cannot read " + path;
  return !failed;
}

}  // namespace

bool readPresetFile(const std::string& path, int32_t pluginId, fxp::Program& program,
                    std::string& error) {
  std::vector<uint8_t> bytes;
  if (!readWholeFile(path, bytes, error)) return false;
  if (!fxp::read(bytes, program, error) || !fxp::checkPlugin(program, pluginId, error)) {
    // Puts the path before the reason from fxp; the errors of readWholeFile name it already and
    // are passed on unchanged.
    error = "preset " + path + ": " + error;
    return false;
  }
  return true;
}

bool readStatePreset(const std::string& path, int32_t pluginId, bool ours, const std::string& holds,
                     std::vector<uint8_t>& state, std::vector<std::string>& warnings,
                     std::string& error) {
  fxp::Program program;
  if (!readPresetFile(path, pluginId, program, error)) return false;
  warnings.clear();
  if (!program.opaque) {
    error = "preset " + path + ": it holds parameter values, but " + holds;
    return false;
  }
  if (ours && !checkOwnStateBlock(program.chunk, path, warnings, error)) return false;
  // state is written only here, so a refused file leaves the caller's state as it was.
  state = std::move(program.chunk);
  return true;
}

std::vector<uint8_t> statePresetBytes(int32_t pluginId, int32_t numParams, const std::string& name,
                                      std::vector<uint8_t> state) {
  fxp::Program program;
  program.pluginId = pluginId;
  program.pluginVersion = kStatePresetVersion;
  program.numParams = numParams;
  program.name = name;
  program.opaque = true;
  program.chunk = std::move(state);
  return fxp::write(program);
}

bool loadProgramPreset(ProgramHolder& plugin, const std::string& path, std::string& error,
                       std::string& note, std::vector<std::string>& warnings) {
  fxp::Program program;
  if (!readPresetFile(path, plugin.presetId(), program, error)) return false;
  warnings.clear();
  if (program.opaque) {
    if (!plugin.keepsStateBlocks()) {
      error = "preset " + path +
              ": it holds a state block, but this plug-in takes its programs as parameters";
      return false;
    }
    // Our own block is known here; another plug-in's is its own business.
    if (plugin.presetId() == kOurPresetId &&
        !checkOwnStateBlock(program.chunk, path, warnings, error))
      return false;
    plugin.setStateBlock(program.chunk);
  } else {
    const int32_t count = plugin.parameterCount();
    if (program.numParams != count) {
      error = "preset " + path + ": it holds " + std::to_string(program.numParams) +
              " parameter values, the plug-in has " + std::to_string(count);
      return false;
    }
    std::vector<std::string> names;
    // A NaN fails both comparisons and so counts as out of range here and in the loop below. One
    // such value is enough to fetch all names, since checkPresetValue looks settings up in the
    // full list.
    for (float v : program.params) {
      if (v >= 0.0f && v <= 1.0f) continue;
      // Named only when a value needs its name.
      for (int32_t i = 0; i < program.numParams; ++i) names.push_back(plugin.parameterName(i));
      break;
    }
    // Checks and corrects all values before the next loop sets the first one. With 1.5 at index 2
    // a warning is added and the value is clamped to 1; with a NaN there the load fails and
    // parameters 0 and 1 have not been touched.
    for (int32_t i = 0; i < program.numParams; ++i) {
      float& value = program.params[static_cast<size_t>(i)];
      if (value >= 0.0f && value <= 1.0f) continue;
      if (!checkPresetValue(names, i, value, path, warnings, error)) return false;
      value = core::restoredValue(value);
    }
    for (int32_t i = 0; i < program.numParams; ++i) {
      plugin.setParameter(i, program.params[static_cast<size_t>(i)]);
    }
  }
  plugin.setProgramName(program.name);
  note.clear();
  // A different version is only remarked on; the preset has been applied and the load succeeds.
  if (const int32_t version = plugin.presetVersion(); program.pluginVersion != version) {
    note = "preset " + path + " was saved by version " + std::to_string(program.pluginVersion) +
           " of the plug-in, this is version " + std::to_string(version);
  }
  return true;
}

bool programPresetBytes(ProgramHolder& plugin, std::vector<uint8_t>& bytes, std::string& error) {
  fxp::Program program;
  program.pluginId = plugin.presetId();
  program.pluginVersion = plugin.presetVersion();
  program.numParams = plugin.parameterCount();
  program.name = plugin.programName();
  program.opaque = plugin.keepsStateBlocks();
  if (program.opaque) {
    std::string problem;
    program.chunk = plugin.stateBlock(problem);
    // An empty block means that the plug-in gave no state, so no file is made of it.
    if (program.chunk.empty()) {
      error = "cannot save the preset: " + problem;
      return false;
    }
  } else {
    // Four bytes a value: a plug-in may announce 2^31 - 1 parameters.
    if (static_cast<uint64_t>(std::max(program.numParams, 0)) > fxp::kMostBlockBytes / 4) {
      error =
          "cannot save the preset: " +
          fxp::tooLarge("its list of " + std::to_string(program.numParams) + " parameter values");
      return false;
    }
    program.params = plugin.parameterValues();
  }
  bytes = fxp::write(program);
  return true;
}

}  // namespace tarnwick::host
