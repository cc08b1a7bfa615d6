#pragma once
// The plug-in formats the host library hosts, one row each, and what goes by
// them: which format a path names, and opening it. The rows are those of the
// formats this build hosts (cmake/HostedFormats.cmake lists them), in the
// order they are asked to claim a path.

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
  std::unique_ptr<Plugin> (*open)(const std::string& path, ModuleHandle module,
                                  std::string& error);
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

// The formats this build hosts, in the order they claim a path.
const std::vector<const HostedFormat*>& hostedFormats();
// The row of format, or null when this build does not host it.
const HostedFormat* hostedFormat(PluginFormat format);

// The format of the plug-in at path: the first row whose form claims it, else
// the first whose entry a module at path exports, else the last row (VST 2.4,
// the format any other module is taken for: loading it says why it is not one).
const HostedFormat& formatOf(const std::string& path);

// Loads the plug-in at path, whichever format it is, as formatOf finds it,
// loading its module once. Null, with the reason naming path, on failure.
std::unique_ptr<Plugin> openPlugin(const std::string& path, std::string& error);

// The files the plug-in at path is made of (path itself first), which no
// output may overwrite.
std::vector<std::string> pluginFiles(const std::string& path);

}  // namespace tarnwick::host
