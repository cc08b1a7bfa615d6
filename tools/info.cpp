// tarnwick info: what a plug-in says about itself.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/command_line.h"
#include "tools/commands.h"

namespace tarnwick::tools {

namespace {

const std::string kInfoAbout =
    "Loads a VST 2.4 plug-in, creates one instance and prints what it reports:\n"
    "name, vendor, product, versions, category, unique identifier, bus layout,\n"
    "flags, latency, the capabilities it claims, and every parameter with its\n"
    "index, name, label, value and display text (the first " +
    std::to_string(kMaxListedParameters) +
    " of a plug-in that\n"
    "announces more). A text the plug-in wrote past the interface's buffer size, or\n"
    "left unterminated, is marked with (!).";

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

int runInfo(const InfoOptions& options) {
  host::LoadedPlugin loaded = loadPlugin(options.pluginPath);
  host::PluginInstance& p = *loaded.instance;
  p.open();
  for (const host::ParameterSetting& s : parseSettings(p, options.settings)) {
    p.setParameter(s.index, s.value);
  }
  const vst::AEffect& e = *p.effect();
  Notes notes;
  auto shown = [&](const host::TextReply& reply, const std::string& what) {
    return notes.shown(reply, what);
  };

  std::printf("Plug-in:     %s (entry point %s)\n", options.pluginPath.c_str(),
              loaded.module->entryName());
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
