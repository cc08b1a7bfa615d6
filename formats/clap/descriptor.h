#pragma once
// Who the plug-in is to a CLAP host: the one descriptor of the factory,
// written from the core's identity.

#include "clap/plugin.h"

namespace tarnwick::clap {

extern const clap_plugin_descriptor_t kDescriptor;

}  // namespace tarnwick::clap
