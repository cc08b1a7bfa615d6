/*
 * Gathers all that info shows into one InfoFacts, then makes either lines or a JSON document from
 * it. infoFacts is the step that talks to the plug-in; infoText and infoJson read the struct
 * alone.
 */
#include "report/plugin_info.h"

#include <nlohmann/json.hpp>

#include "host/ours.h"
#include "report/info_lines.h"

namespace tarnwick::report {
namespace {

Json kernelJson(const dsp::kernels::KernelSelection& selection) {
  Json passedOver = Json::array();
  for (int i = 0; i < selection.passedOverCount; ++i) {
    const auto& p = selection.passedOver[i];
    passedOver.push_back({{"kernel", dsp::kernels::kernelChoiceName(p.kernel)},
                          {"reason", dsp::kernels::kernelStatusText(p.status)}});
  }
  return {{"name", dsp::kernels::kernelChoiceName(selection.kernel)},
          {"passedOver", std::move(passedOver)},
          {"selectedBy", "tool"}};
}

}  // namespace

InfoFacts infoFacts(host::Plugin& plugin, const std::string& path) {
  InfoFacts f;
  // Has to come before describe, which gets these facts by reference and may add to the listed
  // parameters, as the VST 2.4 and VST3 rows do with units.
  f.plugin = pluginFacts(plugin, path);
  for (const FormatReport* row : formatReports())
    if (row->format == plugin.format()) f.format = row->describe(plugin, f.plugin);
  // Left unset for other plug-ins, and both outputs then leave the kernel out.
  if (host::isOurs(plugin)) f.kernel = dsp::kernels::kernelSelection();
  return f;
}

std::string infoText(const InfoFacts& f, const std::string& tool) {
  // Which tool is asking, apart from what the plug-in answers about itself.
  std::string text = "Host:        " + tool + "\n";
  if (f.format) f.format->addText(text, f.plugin);
  if (f.kernel) {
    add(text, "Kernel:      %s, as this tool selects it on this machine\n",
        dsp::kernels::kernelSelectionText(*f.kernel).c_str());
  }
  return text;
}

Json infoJson(const InfoFacts& f, const std::string& tool) {
  Json d = document(tool);
  d["plugin"] = pluginJson(f.plugin);
  // The same key that identityJson writes as the value of "format", so a reader can find this
  // section from the plug-in's object.
  if (f.format) d[host::formatKey(f.plugin.format)] = f.format->json();
  if (f.kernel) d["kernel"] = kernelJson(*f.kernel);
  return d;
}

}  // namespace tarnwick::report
