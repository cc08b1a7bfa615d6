/*
 * Opens a VST 2.4 plug-in for the host. It takes over a module that is already loaded, or loads
 * one from the path, then creates and opens one instance and wraps both as a Plugin. The table row
 * at the end offers that function to the host.
 */
#include "host/vst2/format.h"

#include <cstdlib>

#include "host/vst2/module.h"
#include "host/vst2/plugin.h"

namespace tarnwick::host::vst2 {
namespace {

std::unique_ptr<Plugin> openVst2(const std::string& path, ModuleHandle module, std::string& error) {
  LoadedPlugin loaded;
  loaded.module =
      module ? Vst2Module::adopt(std::move(module), path, error) : Vst2Module::load(path, error);
  if (!loaded.module) return nullptr;
  // A plug-in that draws on this same C library's rand starts from the same sequence at each load.
  std::srand(1);
  loaded.instance = Vst2Instance::create(*loaded.module, error);
  if (!loaded.instance) {
    // The reasons create gives do not name the module, so the path is put in front here.
    error = path + ": " + error;
    return nullptr;
  }
  loaded.instance->open();
  return std::make_unique<Vst2Plugin>(std::move(loaded));
}

}  // namespace

const HostedFormat kHostedFormat{
    PluginFormat::Vst2,
    "a VST 2.4 module",
    nullptr,  // known by its exports alone
    kEntrySymbols,
    "a VST 2.4 entry point",
    openVst2,
    nullptr,
    nullptr,
    "--automate changes reach a VST 2.4 plug-in between two calls split at their frame. Its "
    "presets are FXP program files.",
};

}  // namespace tarnwick::host::vst2
