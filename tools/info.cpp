// tarnwick info: what a plug-in says about itself.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/formats.h"
#include "platform/document_output.h"
#include "report/document.h"
#include "report/plugin_info.h"
#include "tools/command_line.h"
#include "tools/commands.h"

namespace tarnwick::tools {

namespace {

// The two marks between @ signs are filled in by infoAbout, which needs to find both: replace
// throws if find returns npos.
const std::string kInfoAboutShape =
    "Loads a @NAMES@ plug-in, creates one instance and prints\n"
    "what it reports: name, vendor, versions, category, identifiers, bus layout,\n"
    "latency and tail, and every parameter with its index, name, label or units,\n"
    "value and display text (the first " +
    std::to_string(kMaxListedParameters) +
    " of a plug-in that announces more).\n"
    "\n"
    "@FORMATS@"
    "Our own plug-in, in every format: also the kernel its processing runs on this\n"
    "machine and why each faster one is not used, as this tool's copy of the\n"
    "effect selects it.\n"
    "\n"
    "With --json the facts go to standard output as one JSON document, and these\n"
    "lines to standard error.";

// The help, with each hosted format's part put in.
std::string infoAbout() {
  std::string formats;
  for (const report::FormatReport* row : host::inShownOrder(report::formatReports()))
    formats += row->infoHelp;
  formats += unhostedFormatsText();
  std::string text = kInfoAboutShape;
  // The counts 9 and 7 are the lengths of the marks and must change with them.
  text.replace(text.find("@FORMATS@"), 9, formats);
  text.replace(text.find("@NAMES@"), 7, hostedFormatNames(" or "));
  return text;
}

struct InfoOptions {
  std::string pluginPath;
  std::vector<std::string> settings;
  bool json = false;
};

int runInfo(const InfoOptions& options) {
  // Set up before the plug-in is loaded and held until release(), so that the lines for people,
  // though written to stdout below, go to standard error with --json.
  std::optional<platform::DocumentOutput> documentOutput;
  if (options.json) documentOutput.emplace();
  std::unique_ptr<host::Plugin> plugin = loadPlugin(options.pluginPath);
  // All settings are parsed before the first is applied, so a bad one throws with the plug-in
  // untouched. The facts are gathered afterwards and so show the values set here.
  for (const host::ParameterSetting& s : parseSettings(*plugin, options.settings)) {
    plugin->setParameter(s.index, s.value);
  }
  const report::InfoFacts facts = report::infoFacts(*plugin, options.pluginPath);
  std::fputs(report::infoText(facts, toolVersion()).c_str(), stdout);
  if (documentOutput) {
    // Standard output has to be given back before the document is written, or the JSON would
    // follow the other lines.
    documentOutput->release();
    std::fputs(report::documentText(report::infoJson(facts, toolVersion())).c_str(), stdout);
  }
  return kExitSuccess;
}

}  // namespace

CommandRun defineInfo(CLI::App& command) {
  // The parser keeps references to these fields after this function has returned. The returned
  // function shares ownership, so the caller must keep it until the line is parsed, and it reads
  // the fields only when run.
  auto options = std::make_shared<InfoOptions>();
  command.footer(infoAbout());
  addPluginOption(command, options->pluginPath);
  addSettingsOption(command, options->settings,
                    "Set first, as render does, to see what the plug-in makes of them.");
  addJsonOption(command, options->json, "the same facts");
  return [options] { return runInfo(*options); };
}

}  // namespace tarnwick::tools
