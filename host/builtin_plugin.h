#pragma once
// Our own effect as a plug-in of this library, running from the core in this
// process with no module file: what a command drives through Plugin gives the
// bytes, texts and presets of our VST 2.4 build hosted from its module.

#include <memory>

#include "host/plugin.h"

namespace tarnwick::host {

// Our own effect as a plug-in of this library, running from the core in this process, with no
// module file. Made with the C library's generator reset (srand(1)) just before, as openPlugin
// makes every instance.
std::unique_ptr<Plugin> openBuiltinPlugin();

}  // namespace tarnwick::host
