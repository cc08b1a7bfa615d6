#include "host/plugin.h"

#include <cstdlib>

#include "host/module.h"
#include "host/vst2_plugin.h"
#if defined(TARNWICK_HOSTS_VST3)
#include "host/vst3/module.h"
#include "host/vst3/plugin.h"
#include "vst3/v3_additions.h"
#endif
#if defined(TARNWICK_HOSTS_LV2)
#include "host/lv2/plugin.h"
#include "host/lv2/world.h"
#endif
#if defined(TARNWICK_HOSTS_CLAP)
#include "host/clap/module.h"
#include "host/clap/plugin.h"
#endif

namespace tarnwick::host {

const char* formatName(PluginFormat format) {
  switch (format) {
    case PluginFormat::Vst3:
      return "VST3";
    case PluginFormat::Lv2:
      return "LV2";
    case PluginFormat::Clap:
      return "CLAP";
    case PluginFormat::Vst2:
      break;
  }
  return "VST 2.4";
}

namespace {

enum class ModuleKind { Unreadable, Vst2, Vst3, Clap, Neither };

// What a module file exports: a VST3 factory, a CLAP entry, a VST 2.4 entry
// point or none of them. Unreadable when it does not load, which loading it again reports.
ModuleKind moduleKind(const std::string& path) {
  std::string ignored;
  void* module = openModule(path, ignored);
  if (!module) return ModuleKind::Unreadable;
  ModuleKind kind = ModuleKind::Neither;
#if defined(TARNWICK_HOSTS_VST3)
  if (moduleSymbol(module, V3_GET_PLUGIN_FACTORY_NAME)) kind = ModuleKind::Vst3;
#endif
#if defined(TARNWICK_HOSTS_CLAP)
  if (kind == ModuleKind::Neither && moduleSymbol(module, "clap_entry")) kind = ModuleKind::Clap;
#endif
  if (kind == ModuleKind::Neither &&
      (moduleSymbol(module, "VSTPluginMain") || moduleSymbol(module, "main")))
    kind = ModuleKind::Vst2;
  closeModule(module);
  return kind;
}

}  // namespace

PluginFormat formatOf(const std::string& path) {
#if defined(TARNWICK_HOSTS_LV2)
  if (lv2::namesLv2(path)) return PluginFormat::Lv2;
#endif
#if defined(TARNWICK_HOSTS_VST3)
  if (vst3::namesBundleOrVst3File(path)) return PluginFormat::Vst3;
#endif
#if defined(TARNWICK_HOSTS_CLAP)
  if (clap::namesClapFile(path)) return PluginFormat::Clap;
#endif
  switch (moduleKind(path)) {
    case ModuleKind::Vst3:
      return PluginFormat::Vst3;
    case ModuleKind::Clap:
      return PluginFormat::Clap;
    default:
      return PluginFormat::Vst2;
  }
}

std::unique_ptr<Plugin> openPlugin(const std::string& path, std::string& error) {
#if defined(TARNWICK_HOSTS_LV2)
  // The generator is reset before each instance it makes.
  if (lv2::namesLv2(path)) return lv2::Lv2Plugin::open(path, error);
#endif
  const ModuleKind kind =
#if defined(TARNWICK_HOSTS_VST3)
      vst3::namesBundleOrVst3File(path) ? ModuleKind::Vst3 :
#endif
#if defined(TARNWICK_HOSTS_CLAP)
      clap::namesClapFile(path) ? ModuleKind::Clap
                                :
#endif
                                moduleKind(path);
#if defined(TARNWICK_HOSTS_CLAP)
  // It resets the generator itself, after its entry's init and just before
  // the factory makes the instance.
  if (kind == ModuleKind::Clap) return clap::ClapPlugin::open(path, error);
#endif
#if defined(TARNWICK_HOSTS_VST3)
  if (kind == ModuleKind::Vst3) {
    std::srand(1);
    return vst3::Vst3Plugin::open(path, error);
  }
  if (kind == ModuleKind::Neither) {
    error = "not a plug-in: " + path +
            " exports neither a VST3 factory (" V3_GET_PLUGIN_FACTORY_NAME
            "), a CLAP entry (clap_entry) nor a VST 2.4 entry point (VSTPluginMain or main)";
    return nullptr;
  }
#endif
  LoadedPlugin loaded;
  loaded.module = PluginModule::load(path, error);
  if (!loaded.module) return nullptr;
  std::srand(1);
  loaded.instance = PluginInstance::create(*loaded.module, error);
  if (!loaded.instance) {
    error = path + ": " + error;
    return nullptr;
  }
  loaded.instance->open();
  return std::make_unique<Vst2Plugin>(std::move(loaded));
}

}  // namespace tarnwick::host
