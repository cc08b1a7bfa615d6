#include "host/lv2/format.h"

#include <filesystem>
#include <system_error>

#include "host/lv2/plugin.h"
#include "host/lv2/world.h"

namespace tarnwick::host::lv2 {
namespace {

// It resets the generator before each instance it makes. An LV2 plug-in is
// named by its URI or bundle, never by a module of its own.
std::unique_ptr<Plugin> openLv2(const std::string& uriOrBundle, ModuleHandle, std::string& error) {
  return Lv2Plugin::open(uriOrBundle, error);
}

// The bundle folder, the files that lie in it and the plug-in's library.
void addBundleFiles(const std::string& path, std::vector<std::string>& files) {
  std::string ignored;
  const std::unique_ptr<Lv2World> world = Lv2World::find(path, ignored);
  const std::string bundle = world ? world->facts().bundle : path;
  if (world) files.insert(files.end(), {bundle, world->facts().library});
  std::error_code failed;
  for (std::filesystem::directory_iterator it(bundle, failed), end; !failed && it != end;
       it.increment(failed))
    if (it->is_regular_file(failed)) files.push_back(it->path().string());
}

}  // namespace

const HostedFormat kHostedFormat{
    PluginFormat::Lv2,
    "an LV2 plug-in's URI or bundle folder",
    namesLv2,
    nullptr,  // named by its URI or bundle
    nullptr,
    openLv2,
    addBundleFiles,
    "for LV2 also the port's symbol, the index counting the control inputs, and VALUE over the "
    "port's range from lowest to highest",
    "An LV2 plug-in's run is split at the frame of an --automate change (its control ports "
    "carry no timing); LV2 processing is 32-bit only, and an LV2 plug-in takes no presets.",
};

}  // namespace tarnwick::host::lv2
