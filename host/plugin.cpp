/*
 * Finds a format's name or key, trying the built-in one first because kPluginFormats has no row
 * for it; a format in neither gives "".
 */
#include "host/plugin.h"

namespace tarnwick::host {

const char* formatName(PluginFormat format) {
  if (format == kBuiltinFormat.format) return kBuiltinFormat.name;
  for (const PluginFormatNames& names : kPluginFormats)
    if (names.format == format) return names.name;
  return "";
}

const char* formatKey(PluginFormat format) {
  if (format == kBuiltinFormat.format) return kBuiltinFormat.key;
  for (const PluginFormatNames& names : kPluginFormats)
    if (names.format == format) return names.key;
  return "";
}

}  // namespace tarnwick::host
