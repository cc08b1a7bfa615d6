// tarnwick info: what a plug-in says about itself.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/vst2_plugin.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#if defined(TARNWICK_HOSTS_VST3)
#include "host/vst3/plugin.h"
#endif
#if defined(TARNWICK_HOSTS_LV2)
#include "host/lv2/plugin.h"
#endif
#if defined(TARNWICK_HOSTS_CLAP)
#include "host/clap/plugin.h"
#endif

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
    "LV2 (a URI or a bundle folder): the URI, class, bundle, module and features,\n"
    "then every port with its index, symbol, name, range and default, and each\n"
    "control input's value both as the port holds it and from 0 to 1 over its\n"
    "range, as --set takes it."
#else
    "This build hosts no LV2 plug-ins; the Linux build does."
#endif
    ;

struct InfoOptions {
  std::string pluginPath;
  std::vector<std::string> settings;
};

// Plug-in capability names a host commonly asks about, and our own.
constexpr const char* kCapabilityNames[] = {
    "sendVstEvents",       "sendVstMidiEvent", "receiveVstEvents", "receiveVstMidiEvent",
    "receiveVstTimeInfo",  "offline",          "midiProgramNames", "bypass",
    "plugAsChannelInsert", "plugAsSend",       "mixDryWet",        "noRealTime",
    "multipass",           "metapass",         "1in1out",          "1in2out",
    "2in1out",             "2in2out",          "2in4out",          "4in2out",
    "4in4out",             "4in8out",          "8in4out",          "8in8out",
    "x2in2out",
};

// Texts the plug-in wrote badly are marked in place and explained at the end.
class Notes {
 public:
  std::string shown(const host::TextReply& reply, const std::string& what) {
    if (reply.ok()) return reply.text;
    notes_.push_back(what + ": the plug-in " + reply.problem());
    return reply.text + " (!)";
  }
  void print() const {
    if (notes_.empty()) return;
    std::printf("Notes (!):\n");
    for (const std::string& n : notes_) std::printf("  %s\n", n.c_str());
  }

 private:
  std::vector<std::string> notes_;
};

void printVst2Info(const InfoOptions& options, host::Vst2Plugin& plugin) {
  host::PluginInstance& p = plugin.instance();
  const vst::AEffect& e = *p.effect();
  Notes notes;
  auto shown = [&](const host::TextReply& reply, const std::string& what) {
    return notes.shown(reply, what);
  };

  std::printf("Plug-in:     %s (VST 2.4, entry point %s)\n", options.pluginPath.c_str(),
              plugin.module().entryName());
  std::printf("Name:        %s\n", shown(p.effectName(), "effect name").c_str());
  std::printf("Vendor:      %s\n", shown(p.vendorString(), "vendor").c_str());
  std::printf("Product:     %s\n", shown(p.productString(), "product").c_str());
  std::printf("Version:     %lld (vendor version), %d (effect version), VST %lld\n",
              static_cast<long long>(p.vendorVersion()), e.version,
              static_cast<long long>(p.vstVersion()));
  const vst::VstIntPtr category = p.category();
  std::printf("Category:    %s (%lld)\n", host::categoryName(category).c_str(),
              static_cast<long long>(category));
  std::printf("Unique ID:   '%s' (0x%08X)\n", host::fourCharText(e.uniqueID).c_str(),
              static_cast<unsigned>(e.uniqueID));
  std::printf("Buses:       %d input%s, %d output%s\n", e.numInputs, e.numInputs == 1 ? "" : "s",
              e.numOutputs, e.numOutputs == 1 ? "" : "s");
  std::printf("Flags:       %s (0x%X)\n", host::flagsInWords(e.flags).c_str(),
              static_cast<unsigned>(e.flags));
  std::printf("Latency:     %d samples\n", e.initialDelay);
  std::printf("Tail:        %lld samples\n", static_cast<long long>(p.dispatch(vst::effGetTailSize)));
  std::string claims;
  for (const char* name : kCapabilityNames)
    if (p.canDo(name) == 1) claims += (claims.empty() ? "" : ", ") + std::string(name);
  std::printf("Can do:      %s\n", claims.empty() ? "none of the common names" : claims.c_str());
  std::printf("Programs:    %d (current \"%s\")\n", e.numPrograms, shown(p.programName(), "program name").c_str());
  std::printf("Parameters:  %d\n", e.numParams);
  if (e.numParams > 0) {
    std::printf("  %5s  %-16s %-10s %-9s %s\n", "index", "name", "label", "value", "display");
    const int32_t listed = std::min(e.numParams, kMaxListedParameters);
    for (int32_t i = 0; i < listed; ++i) {
      const std::string which = "parameter " + std::to_string(i);
      const std::string name = shown(p.parameterName(i), which + " name");
      const std::string label = shown(p.parameterLabel(i), which + " label");
      const double value = p.getParameter(i);
      const std::string display = shown(p.parameterDisplay(i), which + " display");
      std::printf("  %5d  %-16s %-10s %-9.6f %s\n", i, name.c_str(), label.c_str(), value,
                  display.c_str());
    }
    if (listed < e.numParams)
      std::printf("  (the first %d listed; %d more not shown)\n", listed, e.numParams - listed);
  }
  notes.print();
}

#if defined(TARNWICK_HOSTS_VST3)
void printVst3Info(const InfoOptions& options, host::vst3::Vst3Plugin& plugin) {
  using namespace host::vst3;
  Vst3Instance& p = plugin.instance();
  const ClassInfo& c = plugin.classInfo();
  v3_factory_info factory;
  const bool hasFactoryInfo = plugin.module().factoryInfo(factory);
  const std::string factoryVendor = hasFactoryInfo ? fieldText(factory.vendor, sizeof factory.vendor) : "";
  std::printf("Plug-in:     %s (VST3, module %s)\n", options.pluginPath.c_str(), plugin.module().modulePath().c_str());
  std::printf("Name:        %s\n", c.name.c_str());
  std::printf("Vendor:      %s\n", (c.vendor.empty() ? factoryVendor : c.vendor).c_str());
  std::printf("Version:     %s (%s)\n", c.version.empty() ? "not given" : c.version.c_str(),
              c.sdkVersion.empty() ? "interface version not given" : c.sdkVersion.c_str());
  std::printf("Category:    %s (%s)\n", c.category.c_str(),
              c.subCategories.empty() ? "no sub-categories" : c.subCategories.c_str());
  std::printf("Class ID:    %s\n", classIdText(c.id).c_str());
  std::printf("Controller:  %s\n", p.controllerIsComponent ? "the component itself"
                                    : p.controller     ? "a class of its own"
                                                       : "none");
  if (hasFactoryInfo)
    std::printf("Factory:     %s, url \"%s\", e-mail \"%s\", flags 0x%X\n", factoryVendor.c_str(),
                fieldText(factory.url, sizeof factory.url).c_str(),
                fieldText(factory.email, sizeof factory.email).c_str(), static_cast<unsigned>(factory.flags));
  const int32_t inputs = plugin.inputCount(), outputs = plugin.outputCount();
  std::printf("Buses:       %d input channel%s, %d output channel%s (main buses)\n", inputs,
              inputs == 1 ? "" : "s", outputs, outputs == 1 ? "" : "s");
  std::printf("64-bit:      %s\n", plugin.offersDoublePrecision() ? "yes" : "no");
  std::printf("Latency:     %u samples\n", v3_cpp_obj(p.processor)->get_latency_samples(p.processor));
  std::printf("Tail:        %u samples\n", v3_cpp_obj(p.processor)->get_tail_samples(p.processor));
  const int32_t count = plugin.parameterCount();
  std::printf("Parameters:  %d\n", count);
  if (count > 0) {
    std::printf("  %5s  %-10s %-16s %-10s %-9s %s\n", "index", "id", "name", "units", "value", "display");
    const int32_t listed = std::min(count, kMaxListedParameters);
    for (int32_t i = 0; i < listed; ++i) {
      const ParameterInfo& info = plugin.parameter(i);
      const double value = plugin.parameterValue(i);
      std::string display;
      if (!p.valueText(info.id, value, display)) display = "(no text)";
      std::printf("  %5d  %-10u %-16s %-10s %-9.6f %s\n", i, static_cast<unsigned>(info.id), info.title.c_str(),
                  info.units.c_str(), value, display.c_str());
    }
    if (listed < count) std::printf("  (the first %d listed; %d more not shown)\n", listed, count - listed);
  }
}
#endif

#if defined(TARNWICK_HOSTS_LV2)
std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text.empty() ? "none" : text;
}

std::string portNumber(float v) {
  if (std::isnan(v)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

const char* portKindName(const host::lv2::PortFacts& port) {
  using host::lv2::PortKind;
  const bool in = port.input;
  switch (port.kind) {
    case PortKind::Audio: return in ? "audio in" : "audio out";
    case PortKind::Control: return in ? "control in" : "control out";
    case PortKind::Cv: return in ? "CV in" : "CV out";
    case PortKind::Atom: return in ? "atom in" : "atom out";
    case PortKind::Other: break;
  }
  return "other";
}

std::string portProperties(const host::lv2::PortFacts& port) {
  std::string text;
  auto add = [&](bool has, const char* word) {
    if (has) text += (text.empty() ? "" : ", ") + std::string(word);
  };
  add(port.integer, "integer");
  add(port.toggled, "toggled");
  add(port.enumeration, "enumeration");
  add(port.logarithmic, "logarithmic");
  add(port.scaledByRate, "times the rate");
  add(port.reportsLatency, "latency");
  add(port.sideChain, "side chain");
  add(port.optional, "optional");
  return text;
}

void printLv2Info(const InfoOptions& options, host::lv2::Lv2Plugin& plugin) {
  const host::lv2::PluginFacts& f = plugin.facts();
  std::printf("Plug-in:     %s (LV2, URI %s)\n", options.pluginPath.c_str(), f.uri.c_str());
  std::printf("Name:        %s\n", f.name.c_str());
  std::printf("Author:      %s\n", f.author.empty() ? "not given" : f.author.c_str());
  std::printf("Class:       %s\n", f.className.c_str());
  std::printf("Bundle:      %s\n", f.bundle.c_str());
  std::printf("Module:      %s\n", f.library.c_str());
  std::printf("Requires:    %s\n", listed(f.requiredFeatures).c_str());
  std::printf("Optional:    %s\n", listed(f.optionalFeatures).c_str());
  const int32_t inputs = plugin.inputCount(), outputs = plugin.outputCount();
  std::printf("Audio:       %d input%s, %d output%s (32-bit)\n", inputs, inputs == 1 ? "" : "s", outputs,
              outputs == 1 ? "" : "s");
  std::printf("Ports:       %zu\n", f.ports.size());
  std::printf("  %5s  %-12s %-16s %-24s %-10s %-10s %-10s %s\n", "index", "kind", "symbol", "name", "minimum",
              "maximum", "default", "properties");
  for (const host::lv2::PortFacts& port : f.ports) {
    char line[512];
    std::snprintf(line, sizeof line, "  %5u  %-12s %-16s %-24s %-10s %-10s %-10s %s", port.index, portKindName(port),
                  port.symbol.c_str(), port.name.c_str(), portNumber(port.minimum).c_str(),
                  portNumber(port.maximum).c_str(), portNumber(port.defaultValue).c_str(),
                  portProperties(port).c_str());
    std::string text = line;
    text.erase(text.find_last_not_of(' ') + 1);
    std::printf("%s\n", text.c_str());
  }
  const int32_t count = plugin.parameterCount();
  std::printf("Parameters:  %d (the control inputs)\n", count);
  if (count > 0) {
    std::printf("  %5s  %-5s %-16s %-24s %-10s %s\n", "index", "port", "symbol", "name", "value", "from 0 to 1");
    const int32_t shown = std::min(count, kMaxListedParameters);
    for (int32_t i = 0; i < shown; ++i) {
      const host::lv2::PortFacts& port = plugin.parameterPort(i);
      std::printf("  %5d  %-5u %-16s %-24s %-10s %.6f\n", i, port.index, port.symbol.c_str(), port.name.c_str(),
                  portNumber(plugin.portValueOf(i)).c_str(), plugin.parameterValue(i));
    }
    if (shown < count) std::printf("  (the first %d listed; %d more not shown)\n", shown, count - shown);
  }
}
#endif

#if defined(TARNWICK_HOSTS_CLAP)
// A port's flags in words, e.g. "main, 64-bit, prefers 64-bit".
std::string portFlagsInWords(uint32_t flags) {
  static const struct {
    uint32_t flag;
    const char* word;
  } kWords[] = {
      {CLAP_AUDIO_PORT_IS_MAIN, "main"},
      {CLAP_AUDIO_PORT_SUPPORTS_64BITS, "64-bit"},
      {CLAP_AUDIO_PORT_PREFERS_64BITS, "prefers 64-bit"},
      {CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE, "common sample size"},
  };
  std::string words;
  for (const auto& w : kWords)
    if (flags & w.flag) words += (words.empty() ? "" : ", ") + std::string(w.word);
  return words.empty() ? "no flags" : words;
}

void printClapInfo(const InfoOptions& options, host::clap::ClapPlugin& plugin) {
  using namespace host::clap;
  ClapInstance& p = plugin.instance();
  const Descriptor& d = plugin.descriptor();
  std::string features;
  for (const std::string& f : d.features) features += (features.empty() ? "" : ", ") + f;
  std::printf("Plug-in:     %s (CLAP %s, %u plug-in%s in the factory)\n", options.pluginPath.c_str(),
              versionText(d.clapVersion).c_str(), plugin.module().pluginCount(),
              plugin.module().pluginCount() == 1 ? "" : "s");
  std::printf("ID:          %s\n", d.id.c_str());
  std::printf("Name:        %s\n", d.name.c_str());
  std::printf("Vendor:      %s\n", d.vendor.c_str());
  std::printf("Version:     %s\n", d.version.empty() ? "not given" : d.version.c_str());
  std::printf("URL:         \"%s\"\n", d.url.c_str());
  std::printf("Description: %s\n", d.description.c_str());
  std::printf("Features:    %s\n", features.empty() ? "none" : features.c_str());
  for (const bool input : {true, false}) {
    const std::vector<PortInfo>& ports = input ? p.inputPorts : p.outputPorts;
    std::printf("%s %zu port%s\n", input ? "Inputs:     " : "Outputs:    ", ports.size(),
                ports.size() == 1 ? "" : "s");
    for (size_t i = 0; i < ports.size(); ++i) {
      const PortInfo& port = ports[i];
      std::string pair = port.inPlacePair == CLAP_INVALID_ID
                             ? "not in place"
                             : "in place with port ID " + std::to_string(port.inPlacePair);
      std::printf("  %zu: ID %u \"%s\", %u channel%s (%s), %s, %s\n", i, static_cast<unsigned>(port.id),
                  port.name.c_str(), static_cast<unsigned>(port.channels), port.channels == 1 ? "" : "s",
                  port.type.empty() ? "no type" : port.type.c_str(), portFlagsInWords(port.flags).c_str(),
                  pair.c_str());
    }
  }
  std::printf("64-bit:      %s\n", plugin.offersDoublePrecision() ? "yes" : "no");
  std::printf("Latency:     %u samples\n", static_cast<unsigned>(p.latencySamples()));
  const int32_t count = plugin.parameterCount();
  std::printf("Parameters:  %d\n", count);
  if (count > 0) {
    std::printf("  %5s  %-10s %-16s %-10s %-9s %-9s %-9s %-9s %s\n", "index", "id", "name", "module", "min", "max",
                "default", "value", "display");
    const int32_t listed = std::min(count, kMaxListedParameters);
    for (int32_t i = 0; i < listed; ++i) {
      const ParamInfo& info = plugin.parameter(i);
      double value = 0;
      const bool hasValue = p.paramValue(info.id, value);
      std::string display;
      if (!hasValue || !p.valueText(info.id, value, display)) display = "(no text)";
      std::printf("  %5d  %-10u %-16s %-10s %-9.6f %-9.6f %-9.6f %-9.6f %s\n", i, static_cast<unsigned>(info.id),
                  info.name.c_str(), info.module.c_str(), info.min, info.max, info.defaultValue, value,
                  display.c_str());
    }
    if (listed < count) std::printf("  (the first %d listed; %d more not shown)\n", listed, count - listed);
  }
}
#endif

int runInfo(const InfoOptions& options) {
  std::unique_ptr<host::Plugin> plugin = loadPlugin(options.pluginPath);
  for (const host::ParameterSetting& s : parseSettings(*plugin, options.settings)) {
    plugin->setParameter(s.index, s.value);
  }
  // Which tool is asking, apart from what the plug-in answers about itself.
  std::printf("Host:        %s\n", toolVersion().c_str());
#if defined(TARNWICK_HOSTS_LV2)
  if (plugin->format() == host::PluginFormat::Lv2) {
    printLv2Info(options, static_cast<host::lv2::Lv2Plugin&>(*plugin));
    return kExitSuccess;
  }
#endif
#if defined(TARNWICK_HOSTS_VST3)
  if (plugin->format() == host::PluginFormat::Vst3) {
    printVst3Info(options, static_cast<host::vst3::Vst3Plugin&>(*plugin));
    return kExitSuccess;
  }
#endif
#if defined(TARNWICK_HOSTS_CLAP)
  if (plugin->format() == host::PluginFormat::Clap) {
    printClapInfo(options, static_cast<host::clap::ClapPlugin&>(*plugin));
    return kExitSuccess;
  }
#endif
  printVst2Info(options, static_cast<host::Vst2Plugin&>(*plugin));
  return kExitSuccess;
}

}  // namespace

CommandRun defineInfo(CLI::App& command) {
  auto options = std::make_shared<InfoOptions>();
  command.footer(kInfoAbout);
  addPluginOption(command, options->pluginPath);
  addSettingsOption(command, options->settings,
                    "Set first, as render does, to see what the plug-in makes of them.");
  return [options] { return runInfo(*options); };
}

}  // namespace tarnwick::tools
