#include "host/plugin.h"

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

const char* formatKey(PluginFormat format) {
  switch (format) {
    case PluginFormat::Vst3:
      return "vst3";
    case PluginFormat::Lv2:
      return "lv2";
    case PluginFormat::Clap:
      return "clap";
    case PluginFormat::Vst2:
      break;
  }
  return "vst2";
}

}  // namespace tarnwick::host
