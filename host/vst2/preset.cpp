#include "host/vst2/preset.h"

#include <algorithm>

#include "core/state_block.h"
#include "host/fxp.h"
#include "host/ours.h"
#include "host/preset.h"
#include "host/preset_value.h"

namespace tarnwick::host::vst2 {

bool loadPreset(Vst2Instance& plugin, const std::string& path, std::string& error,
                std::string& note, std::vector<std::string>& warnings) {
  fxp::Program program;
  if (!readPresetFile(path, plugin.effect()->uniqueID, program, error)) return false;
  warnings.clear();
  if (program.opaque) {
    if (!plugin.hasFlag(vst::effFlagsProgramChunks)) {
      error = "preset " + path +
              ": it holds a state block, but this plug-in takes its programs as parameters";
      return false;
    }
    // Our own block is known here; another plug-in's is its own business.
    if (plugin.effect()->uniqueID == kOurPresetId &&
        !checkOwnStateBlock(program.chunk, path, warnings, error))
      return false;
    plugin.setChunk(program.chunk.data(), program.chunk.size(), true);
  } else {
    if (program.numParams != plugin.numParams()) {
      error = "preset " + path + ": it holds " + std::to_string(program.numParams) +
              " parameter values, the plug-in has " + std::to_string(plugin.numParams());
      return false;
    }
    std::vector<std::string> names;
    for (float v : program.params) {
      if (v >= 0.0f && v <= 1.0f) continue;
      // Named only when a value needs its name.
      for (int32_t i = 0; i < program.numParams; ++i) names.push_back(plugin.parameterName(i).text);
      break;
    }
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
  if (program.pluginVersion != plugin.effect()->version) {
    note = "preset " + path + " was saved by version " + std::to_string(program.pluginVersion) +
           " of the plug-in, this is version " + std::to_string(plugin.effect()->version);
  }
  return true;
}

bool presetBytes(Vst2Instance& plugin, std::vector<uint8_t>& bytes, std::string& error) {
  fxp::Program program;
  program.pluginId = plugin.effect()->uniqueID;
  program.pluginVersion = plugin.effect()->version;
  program.numParams = plugin.numParams();
  program.name = plugin.programName().text;
  program.opaque = plugin.hasFlag(vst::effFlagsProgramChunks);
  if (program.opaque) {
    std::string problem;
    program.chunk = plugin.getChunk(true, &problem);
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

}  // namespace tarnwick::host::vst2
