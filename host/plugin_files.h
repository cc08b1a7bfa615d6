#pragma once
// The files a plug-in given by path is made of, which no output of the tool
// may replace: the module file (for a VST3 bundle the bundle folder and the
// module of this platform inside it, with its moduleinfo.json), and for an
// LV2 plug-in its bundle folder, the files that lie in it and its library.

#include <string>
#include <vector>

namespace tarnwick::host {

// The paths of those files that exist (a path that names nothing, or an LV2
// plug-in that cannot be found, gives what can be found of it).
std::vector<std::string> pluginFiles(const std::string& path);

}  // namespace tarnwick::host
