/*
 * Lists the paths that make up a plug-in, starting with the given path itself and adding what its
 * format keeps beside it; an LV2 name returns early, so the VST3 step sees other paths only.
 */
#include "host/plugin_files.h"

#include "platform/utf8_paths.h"
#if defined(TARNWICK_HOSTS_VST3)
#include "host/vst3/module.h"
#endif
#if defined(TARNWICK_HOSTS_LV2)
#include <filesystem>
#include <system_error>

#include "host/lv2/world.h"
#endif

namespace tarnwick::host {

std::vector<std::string> pluginFiles(const std::string& path) {
  std::vector<std::string> files{path};
#if defined(TARNWICK_HOSTS_LV2)
  if (lv2::namesLv2(path)) {
    std::string ignored;
    const std::unique_ptr<lv2::Lv2World> world = lv2::Lv2World::find(path, ignored);
    const std::string bundle = world ? world->facts().bundle : path;
    if (world) files.insert(files.end(), {bundle, world->facts().library});
    // With an error code in place of exceptions, a folder that cannot be opened or read on ends
    // the walk, and what was found so far is returned.
    std::error_code failed;
    for (std::filesystem::directory_iterator it(bundle, failed), end; !failed && it != end;
         it.increment(failed))
      if (it->is_regular_file(failed)) files.push_back(it->path().string());
    return files;
  }
#endif
#if defined(TARNWICK_HOSTS_VST3)
  bool isFolder = false;
  if (platform::pathExists(path, &isFolder) && isFolder) {
    // For X.vst3/Contents/x86_64-linux/X.so, going up two folders gives X.vst3/Contents.
    const std::string module = vst3::bundleModulePath(path);
    files.push_back(module);
    // Beside the architectures' folders: Contents/Resources/moduleinfo.json.
    const std::string contents = platform::directoryOf(platform::directoryOf(module));
#ifdef _WIN32
    files.push_back(contents + "\\Resources\\moduleinfo.json");
#else
    files.push_back(contents + "/Resources/moduleinfo.json");
#endif
  }
#endif
  return files;
}

}  // namespace tarnwick::host
