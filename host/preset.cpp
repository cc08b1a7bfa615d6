#include "host/preset.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/fxp.h"
#include "host/ours.h"
#include "host/preset_value.h"
#include "platform/utf8_paths.h"

namespace tarnwick::host {
namespace {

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
