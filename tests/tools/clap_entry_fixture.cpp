// Stand-ins for CLAP files the tool must refuse, one per build: one that
// exports no clap_entry (CLAP_FIXTURE_NO_ENTRY), one whose entry's init fails
// (CLAP_FIXTURE_INIT_FAILS), one whose factory lists no plug-in.
#include <cstring>

#include "clap/entry.h"
#include "clap/plugin-factory.h"

namespace {

const clap_plugin_factory_t kFactory = {
    [](const clap_plugin_factory_t*) -> uint32_t { return 0; },
    [](const clap_plugin_factory_t*, uint32_t) -> const clap_plugin_descriptor_t* { return nullptr; },
    [](const clap_plugin_factory_t*, const clap_host_t*, const char*) -> const clap_plugin_t* { return nullptr; },
};

bool init(const char*) {
#if defined(CLAP_FIXTURE_INIT_FAILS)
  return false;
#else
  return true;
#endif
}
void deinit() {}
const void* factory(const char* id) { return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr; }

}  // namespace

#if defined(CLAP_FIXTURE_NO_ENTRY)
extern "C" CLAP_EXPORT const clap_plugin_entry_t not_an_entry = {CLAP_VERSION_INIT, init, deinit, factory};
#else
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, init, deinit, factory};
#endif
