#pragma once
// Everything `tarnwick info` shows of a plug-in: what every format tells (see
// plugin_facts.h) and the facts of its own format, gathered once into one
// struct that both the lines for people and the JSON document are made from.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dsp/kernels/lane_state.h"
#include "host/plugin.h"
#include "report/document.h"
#include "report/plugin_facts.h"
#if defined(TARNWICK_HOSTS_LV2)
#include "host/lv2/world.h"
#endif

namespace tarnwick::report {

// A text a VST 2.4 plug-in wrote badly: past its buffer, or unterminated.
struct TextNote {
  std::string text;     // which text, e.g. "parameter 0 name"
  std::string problem;  // e.g. "wrote 4 bytes past its 9-byte buffer"
};

struct Vst2Facts {
  std::string entryPoint;
  std::string product;
  int32_t effectVersion = 0;
  int64_t vstVersion = 0;
  int64_t category = 0;
  std::string categoryName;
  int32_t uniqueId = 0;
  std::string uniqueIdText;  // its four characters
  int32_t flags = 0;
  std::string flagWords;
  int32_t latency = 0;
  int64_t tail = 0;
  std::vector<std::string> canDo;  // the capability names of the common list it claims
  int32_t programs = 0;
  std::string programName;
  std::vector<TextNote> notes;
  bool noted(const std::string& text) const;
};

struct Vst3Facts {
  enum class Controller { Component, Separate, None };
  struct Factory {
    std::string vendor, url, email;
    uint32_t flags = 0;
  };
  std::string module;  // the module file loaded
  std::string sdkVersion, category, subCategories, classId;
  Controller controller = Controller::None;
  std::optional<Factory> factory;  // where the factory gives its info
  uint32_t latency = 0, tail = 0;
};

struct ClapPortFacts {
  uint32_t id = 0;
  std::string name;
  uint32_t channels = 0;
  std::string type;
  uint32_t flags = 0;
  std::string flagWords;
  std::optional<uint32_t> inPlacePair;  // the port ID it shares buffers with
};

struct ClapFacts {
  std::string clapVersion;
  uint32_t pluginCount = 0;  // in the factory; the first is loaded
  std::string id, url, description;
  std::vector<std::string> features;
  std::vector<ClapPortFacts> inputPorts, outputPorts;
  uint32_t latency = 0;
};

struct InfoFacts {
  PluginFacts plugin;
  // The loaded plug-in's format's own, the one that is set.
  std::optional<Vst2Facts> vst2;
  std::optional<Vst3Facts> vst3;
  std::optional<ClapFacts> clap;
#if defined(TARNWICK_HOSTS_LV2)
  std::optional<host::lv2::PluginFacts> lv2;
#endif
  // Our own plug-in's kernel, as the effect's selection in this tool finds it:
  // the plug-in runs the same code on the same machine, and tells no host.
  std::optional<dsp::kernels::KernelSelection> kernel;
};

InfoFacts infoFacts(host::Plugin& plugin, const std::string& path);

// The lines info prints, from "Host: tool" on.
std::string infoText(const InfoFacts& facts, const std::string& tool);

// The document: schema, tool, "plugin" (pluginJson with each parameter's
// fields of its format) and the format's own facts under its formatKey.
Json infoJson(const InfoFacts& facts, const std::string& tool);

}  // namespace tarnwick::report
