// The module's one export, clap_entry, and the factory it gives: one plug-in,
// made with the effect's noise states drawn from the C library's generator as
// the instance is created.

#include <cstring>
#include <new>

#include "clap/entry.h"
#include "clap/plugin-factory.h"
#include "core/identity.h"
#include "descriptor.h"
#include "plugin.h"

namespace tarnwick::clap {
namespace {

const clap_plugin_t* createPlugin(const clap_plugin_factory_t*, const clap_host_t* host,
                                  const char* id) {
  if (!host || !id || !clap_version_is_compatible(host->clap_version) ||
      std::strcmp(id, core::kClapId) != 0) {
    return nullptr;
  }
  // Making the effect may allocate (the first instance selects the kernel):
  // without memory the host gets no instance, and no exception.
  try {
    return (new Plugin(host))->record();
  } catch (...) {
    return nullptr;
  }
}

const clap_plugin_factory_t kFactory = {
    [](const clap_plugin_factory_t*) -> uint32_t { return 1; },
    [](const clap_plugin_factory_t*, uint32_t index) -> const clap_plugin_descriptor_t* {
      return index == 0 ? &kDescriptor : nullptr;
    },
    createPlugin,
};

// Nothing to set up or tear down for the module as a whole.
bool initModule(const char*) { return true; }
void deinitModule() {}

const void* factory(const char* id) {
  return id && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}

}  // namespace
}  // namespace tarnwick::clap

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION_INIT,
    tarnwick::clap::initModule,
    tarnwick::clap::deinitModule,
    tarnwick::clap::factory,
};
