#pragma once
// A hosted format's row in the reports' table: what info shows of a plug-in of
// that format beyond what every format tells. Each format's row is in its own
// folder (report/<key>/info.h); the table is made from the list of hosted
// formats (see cmake/HostedFormats.cmake).

#include <memory>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "report/document.h"
#include "report/plugin_facts.h"

namespace tarnwick::report {

// What a plug-in's format of its own tells of it.
class FormatFacts {
 public:
  virtual ~FormatFacts() = default;
  // The lines info prints after "Host:", with the common facts among them.
  virtual void addText(std::string& text, const PluginFacts& common) const = 0;
  // The object under the format's key in info's document.
  virtual Json json() const = 0;
};

// A hosted format's row in the reports' table.
struct FormatReport {
  host::PluginFormat format;
  // Gathers the format's facts of a plug-in of it, adding to the common facts
  // what only the format knows (an LV2 parameter's port, say).
  std::unique_ptr<FormatFacts> (*describe)(host::Plugin& plugin, PluginFacts& common);
  // What info shows of the format, for its help.
  const char* infoHelp;
};

// The rows of the formats this build hosts.
const std::vector<const FormatReport*>& formatReports();

}  // namespace tarnwick::report
