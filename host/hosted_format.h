#pragma once
// A hosted format's row in the table of formats (see formats.h): how the host
// knows a path for one of its plug-ins and opens it. Each format's row is in
// its own folder (host/<key>/format.h).

#include <memory>
#include <string>
#include <vector>

#include "host/module.h"
#include "host/plugin.h"

namespace tarnwick::host {

struct HostedFormat {
  PluginFormat format;
  // What names one of its plug-ins, for the help, e.g. "a VST3 bundle or module".
  const char* kinds;
  // Whether path names one of its plug-ins by its form alone (a file name, a
  // bundle, a URI), before anything is loaded; null for a format known by
  // its module's exports only.
  bool (*claims)(const std::string& path);
  // The names its modules export their entry under, the first it looks for
  // first, ending with null; a module that exports one is taken for this
  // format. Null for a format whose modules are not recognised so.
  const char* const* entrySymbols;
  // What that entry is, for a message, e.g. "a VST3 factory".
  const char* entryWhat;
  // Opens the plug-in at path and makes one instance, with the C library's
  // generator reset just before. module is the module loaded from path when
  // its exports told its format, else empty, so that no module is loaded
  // twice. Null, with the reason naming path, on failure.
  std::unique_ptr<Plugin> (*open)(const std::string& path, ModuleHandle module, std::string& error);
  // Adds the files the plug-in at path is made of besides path itself (a
  // bundle's module and data); null for a plug-in that is its one file.
  void (*addFiles)(const std::string& path, std::vector<std::string>& files);
  // What a user may give --set for its parameters beyond a name or an index,
  // for the help, or null, e.g. "for LV2 also the port's symbol".
  const char* settingNote;
  // How render's --automate changes reach one of its plug-ins and what its
  // presets are, for the help.
  const char* renderNote;
};

}  // namespace tarnwick::host
