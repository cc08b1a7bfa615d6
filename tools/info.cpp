// tarnwick info: what a plug-in says about itself.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/document_output.h"
#include "report/document.h"
#include "report/plugin_info.h"
#include "tools/command_line.h"
#include "tools/commands.h"

namespace tarnwick::tools {

namespace {

const std::string kInfoAbout =
    "Loads a VST 2.4, VST3, CLAP or LV2 plug-in, creates one instance and prints\n"
    "what it reports: name, vendor, versions, category, identifiers, bus layout,\n"
    "latency and tail, and every parameter with its index, name, label or units,\n"
    "value and display text (the first " +
    std::to_string(kMaxListedParameters) +
    " of a plug-in that announces more).\n"
    "\n"
    "VST 2.4: also the product, flags and the capabilities it claims; a text the\n"
    "plug-in wrote past the interface's buffer size, or left unterminated, is\n"
    "marked with (!).\n"
    "VST3: also the factory, the class's sub-categories, the controller and each\n"
    "parameter's ID, which hosts store; its index is its place in the controller's\n"
    "list, which --set takes.\n"
    "CLAP: the first plug-in the file's factory lists, with its ID, features, each\n"
    "audio port with its flags, and each parameter's ID, module and range; its\n"
    "index is its place in the parameter list and --set takes 0 to 1 over its range.\n"
#if defined(TARNWICK_HOSTS_LV2)
    "LV2 (a URI or a bundle folder): the URI, version, class, bundle, module and\n"
    "features, then every port with its index, symbol, name, range and default,\n"
    "and each control input's value both as the port holds it and from 0 to 1\n"
    "over its range, as --set takes it.\n"
#else
    "This build hosts no LV2 plug-ins; the Linux build does.\n"
#endif
    "Our own plug-in, in every format: also the kernel its processing runs on this\n"
    "machine and why each faster one is not used, as this tool's copy of the\n"
    "effect selects it.\n"
    "\n"
    "With --json the facts go to standard output as one JSON document, and these\n"
    "lines to standard error.";

struct InfoOptions {
  std::string pluginPath;
  std::vector<std::string> settings;
  bool json = false;
};

int runInfo(const InfoOptions& options) {
  std::optional<platform::DocumentOutput> documentOutput;
  if (options.json) documentOutput.emplace();
  std::unique_ptr<host::Plugin> plugin = loadPlugin(options.pluginPath);
  for (const host::ParameterSetting& s : parseSettings(*plugin, options.settings)) {
    plugin->setParameter(s.index, s.value);
  }
  const report::InfoFacts facts = report::infoFacts(*plugin, options.pluginPath);
  std::fputs(report::infoText(facts, toolVersion()).c_str(), stdout);
  if (documentOutput) {
    documentOutput->release();
    std::fputs(report::documentText(report::infoJson(facts, toolVersion())).c_str(), stdout);
  }
  return kExitSuccess;
}

}  // namespace

CommandRun defineInfo(CLI::App& command) {
  auto options = std::make_shared<InfoOptions>();
  command.footer(kInfoAbout);
  addPluginOption(command, options->pluginPath);
  addSettingsOption(command, options->settings,
                    "Set first, as render does, to see what the plug-in makes of them.");
  addJsonOption(command, options->json, "the same facts");
  return [options] { return runInfo(*options); };
}

}  // namespace tarnwick::tools
