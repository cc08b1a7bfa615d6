#include "host/preset.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/fxp.h"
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

bool loadPreset(PluginInstance& plugin, const std::string& path, std::string& error,
                std::string& note) {
  std::vector<uint8_t> bytes;
  if (!readWholeFile(path, bytes, error)) return false;
  fxp::Program program;
  if (!fxp::read(bytes, program, error) ||
      !fxp::checkPlugin(program, plugin.effect()->uniqueID, error)) {
    error = "preset " + path + ": " + error;
    return false;
  }
  if (program.opaque) {
    if (!plugin.hasFlag(vst::effFlagsProgramChunks)) {
      error = "preset " + path +
              ": it holds a state block, but this plug-in takes its programs as parameters";
      return false;
    }
    plugin.setChunk(program.chunk.data(), program.chunk.size(), true);
  } else {
    if (program.numParams != plugin.numParams()) {
      error = "preset " + path + ": it holds " + std::to_string(program.numParams) +
              " parameter values, the plug-in has " + std::to_string(plugin.numParams());
      return false;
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
    program.params = plugin.parameterValues();
  }
  bytes = fxp::write(program);
  return true;
}

}  // namespace tarnwick::host
