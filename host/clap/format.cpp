#include "host/clap/format.h"

#include "host/clap/module.h"
#include "host/clap/plugin.h"

namespace tarnwick::host::clap {
namespace {

constexpr const char* kEntrySymbols[] = {"clap_entry", nullptr};

// It resets the generator itself, after its entry's init and just before the
// factory makes the instance.
std::unique_ptr<Plugin> openClap(const std::string& path, ModuleHandle module, std::string& error) {
  return ClapPlugin::open(path, std::move(module), error);
}

}  // namespace

const HostedFormat kHostedFormat{
    PluginFormat::Clap,
    "a CLAP file",
    namesClapFile,
    kEntrySymbols,
    "a CLAP entry",
    openClap,
    nullptr,
    nullptr,
    "--automate changes reach a CLAP plug-in as parameter value events at their frames inside "
    "a call. Its presets are FXP program files that hold its state and carry our own effect's "
    "VST 2.4 identifier, so that its presets move between the formats, and for any other "
    "plug-in the 32-bit FNV-1a hash of its CLAP ID.",
};

}  // namespace tarnwick::host::clap
