#include "host/preset.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/parameter_table.h"
#include "core/state_block.h"
#include "host/fxp.h"
#include "host/ours.h"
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

bool checkPresetValue(const std::vector<std::string>& names, int32_t index, float value,
                      const std::string& path, std::vector<std::string>& warnings,
                      std::string& error) {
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
