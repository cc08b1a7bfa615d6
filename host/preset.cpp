#include "host/preset.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/identity.h"
#include "core/parameter_table.h"
#include "core/state_block.h"
#include "host/fxp.h"
#include "host/parameter_lookup.h"
#include "platform/decimal_text.h"
#include "platform/utf8_paths.h"

namespace tarnwick::host {
namespace {

// A value as a user would type it after --set, exact enough that a value
// just outside 0..1 does not print as 0 or 1.
std::string valueText(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return platform::generalText(static_cast<double>(value), 9);
}

// A preset's value is checked as a --set setting of it would be, in the same
// words: one that is not a number is refused (false, the reason in error);
// one outside 0..1 is taken as the plug-in's restore takes it, with a warning.
bool checkValue(const std::vector<std::string>& names, int32_t index, float value,
                const std::string& path, std::vector<std::string>& warnings, std::string& error) {
  ParameterSetting setting;
  std::string problem;
  if (parseSetting(names, std::to_string(index) + "=" + valueText(value), setting, problem))
    return true;
  if (!std::isfinite(value)) {
    error = "preset " + path + ": " + problem;
    return false;
  }
  warnings.push_back("preset " + path + ": " + problem + "; it is taken as " +
                     valueText(core::restoredValue(value)));
  return true;
}

bool isOurs(const PluginInstance& plugin) {
  const char* id = core::kVst2UniqueId;
  return plugin.effect()->uniqueID == vst::fourCharCode(id[0], id[1], id[2], id[3]);
}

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
    error = "preset " + path + ": " + error;
    return false;
  }
  return true;
}

bool checkOwnStateBlock(const std::vector<uint8_t>& block, const std::string& path,
                        std::vector<std::string>& warnings, std::string& error) {
  dsp::ParameterValues values;
  if (!core::readStateValues(block.data(), block.size(), values)) {
    error = "preset " + path + ": its state block of " + std::to_string(block.size()) +
            " bytes is shorter than the " + std::to_string(core::kStateBlockSize) +
            " bytes of the plug-in's state, which would ignore it";
    return false;
  }
  std::vector<std::string> names;
  for (const core::ParameterInfo& info : core::kParameterTable) names.emplace_back(info.name);
  for (int32_t i = 0; i < core::kParameterCount; ++i)
    if (!checkValue(names, i, values[static_cast<size_t>(i)], path, warnings, error)) return false;
  return true;
}

bool loadPreset(PluginInstance& plugin, const std::string& path, std::string& error,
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
    if (isOurs(plugin) && !checkOwnStateBlock(program.chunk, path, warnings, error)) return false;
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
      if (!checkValue(names, i, value, path, warnings, error)) return false;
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

bool presetBytes(PluginInstance& plugin, std::vector<uint8_t>& bytes, std::string& error) {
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
  state = std::move(program.chunk);
  return true;
}

std::vector<uint8_t> statePresetBytes(int32_t pluginId, int32_t numParams, const std::string& name,
                                      std::vector<uint8_t> state) {
  // These formats give a plug-in's version only as text, so the field says
  // 1, as the VST 2.4 build of our own effect does; it is not compared on
  // loading.
  constexpr int32_t kPresetVersion = 1;
  fxp::Program program;
  program.pluginId = pluginId;
  program.pluginVersion = kPresetVersion;
  program.numParams = numParams;
  program.name = name;
  program.opaque = true;
  program.chunk = std::move(state);
  return fxp::write(program);
}

}  // namespace tarnwick::host
