/*
 * Fills VST3's entry in the host's format table: how a path is recognised, which symbol a module
 * must export, how it is opened and which files belong to a bundle.
 */
#include "host/vst3/format.h"

#include <cstdlib>

#include "host/vst3/module.h"
#include "host/vst3/plugin.h"
#include "platform/utf8_paths.h"
#include "vst3/v3_additions.h"

namespace tarnwick::host::vst3 {
namespace {

// The null marks the end of the list.
constexpr const char* kEntrySymbols[] = {V3_GET_PLUGIN_FACTORY_NAME, nullptr};

std::unique_ptr<Plugin> openVst3(const std::string& path, ModuleHandle module, std::string& error) {
  // Restarts the C library's random sequence, so a plug-in that draws from this same rand() begins
  // alike at each opening.
  std::srand(1);
  return Vst3Plugin::open(path, std::move(module), error);
}

// A bundle's module of this platform, and beside the architectures' folders
// Contents/Resources/moduleinfo.json.
void addBundleFiles(const std::string& path, std::vector<std::string>& files) {
  bool isFolder = false;
  // A module that is a plain file has no bundle around it and adds nothing.
  if (!platform::pathExists(path, &isFolder) || !isFolder) return;
  const std::string module = bundleModulePath(path);
  files.push_back(module);
  // Two steps up: Contents/x86_64-linux/name.so gives the architecture's folder, then Contents.
  const std::string contents = platform::directoryOf(platform::directoryOf(module));
#ifdef _WIN32
  files.push_back(contents + "\\Resources\\moduleinfo.json");
#else
  files.push_back(contents + "/Resources/moduleinfo.json");
#endif
}

}  // namespace

const HostedFormat kHostedFormat{
    PluginFormat::Vst3,
    "a VST3 bundle or module",
    namesBundleOrVst3File,
    kEntrySymbols,
    "a VST3 factory",
    openVst3,
    addBundleFiles,
    nullptr,
    "--automate changes reach a VST3 plug-in as queue points at their offsets inside a call. "
    "Its presets are FXP program files that hold its component's state.",
};

}  // namespace tarnwick::host::vst3
