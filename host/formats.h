#pragma once
// The table of the plug-in formats the host library hosts, a row each (see
// hosted_format.h), and what goes by it: which format a path names, opening
// it, and the files it is made of. The rows are those of the formats this
// build hosts, in the order they are asked to claim a path; the table is made
// from the list in host/CMakeLists.txt (see cmake/HostedFormats.cmake).

#include <memory>
#include <string>
#include <vector>

#include "host/hosted_format.h"
#include "host/plugin.h"

namespace tarnwick::host {

// The formats this build hosts, in the order they claim a path.
const std::vector<const HostedFormat*>& hostedFormats();
// The rows of a table of formats (the host's, the reports', the validator's:
// any row with a format) in the order the tool shows formats.
template <typename Row>
std::vector<const Row*> inShownOrder(const std::vector<const Row*>& rows) {
  std::vector<const Row*> shown;
  for (const PluginFormatNames& names : kPluginFormats)
    for (const Row* row : rows)
      if (row->format == names.format) shown.push_back(row);
  return shown;
}

// The row of format, or null when this build does not host it.
const HostedFormat* hostedFormat(PluginFormat format);

// The format of the plug-in at path: the first row whose form claims it, else
// the first whose entry a module at path exports, else the last row (VST 2.4,
// the format any other module is taken for: loading it says why it is not one).
const HostedFormat& formatOf(const std::string& path);
// That last row: what a path no format claims, which loading says is none, is taken for.
const HostedFormat& fallbackFormat();

// Loads the plug-in at path, whichever format it is, as formatOf finds it,
// loading its module once. Null, with the reason naming path, on failure.
std::unique_ptr<Plugin> openPlugin(const std::string& path, std::string& error);

// The files the plug-in at path is made of (path itself first), which no
// output may overwrite.
std::vector<std::string> pluginFiles(const std::string& path);

}  // namespace tarnwick::host
