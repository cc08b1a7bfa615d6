#pragma once
// Everything `tarnwick info` shows of a plug-in: what every format tells (see
// plugin_facts.h) and the facts of its own format, gathered once, so that both
// the lines for people and the JSON document are made from them. Each hosted
// format's part is a row of the reports' table, in the format's own folder.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dsp/kernels/lane_state.h"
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

struct InfoFacts {
  PluginFacts plugin;
  // The loaded plug-in's format's own.
  std::shared_ptr<const FormatFacts> format;
  // Our own plug-in's kernel, as the effect's selection in this tool finds it:
  // the plug-in runs the same code on the same machine, and tells no host.
  std::optional<dsp::kernels::KernelSelection> kernel;
};

InfoFacts infoFacts(host::Plugin& plugin, const std::string& path);

// The lines info prints, from "Host: tool" on.
std::string infoText(const InfoFacts& facts, const std::string& tool);

// The document: schema, tool, "plugin" (pluginJson with each parameter's
// fields of its format) and the format's own facts under its key.
Json infoJson(const InfoFacts& facts, const std::string& tool);

}  // namespace tarnwick::report
