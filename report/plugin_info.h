#pragma once
// Everything `tarnwick info` shows of a plug-in: what every format tells (see
// plugin_facts.h) and the facts of its own format, gathered once, so that both
// the lines for people and the JSON document are made from them; each format's
// own facts come from its row of the reports' table (format_report.h).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dsp/kernels/lane_state.h"
#include "host/plugin.h"
#include "report/document.h"
#include "report/format_report.h"
#include "report/plugin_facts.h"

namespace tarnwick::report {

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
