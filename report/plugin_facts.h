#pragma once
// What every format's plug-in tells about itself through host::Plugin: who it
// is, its channels and its parameters with their values and texts, as one
// struct that both the tool's lines and its documents are made from.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "report/document.h"

namespace tarnwick::report {

struct ParameterFacts {
  int32_t index = 0;
  std::string name;
  double value = 0;                    // from 0 to 1, as settings take it
  std::optional<std::string> display;  // none where the plug-in gives no text
  std::optional<uint32_t> id;          // VST3, CLAP
  std::optional<std::string> symbol;   // LV2: the port's symbol
  // What info adds for some formats.
  std::optional<std::string> units;                      // VST 2.4's label, VST3's units
  std::optional<std::string> module;                     // CLAP: the parameter's module path
  std::optional<double> minimum, maximum, defaultValue;  // CLAP: its own range
  std::optional<double> plainValue;  // CLAP: within that range; LV2: as the port holds it
  std::optional<uint32_t> port;      // LV2: the control input's port index
};

struct PluginFacts {
  host::PluginFormat format = host::PluginFormat::Vst2;
  std::string path;  // as the user named the plug-in
  host::PluginIdentity identity;
  int32_t inputChannels = 0, outputChannels = 0;
  bool doublePrecision = false;
  int32_t parameterCount = 0;              // as the plug-in announces it
  std::vector<ParameterFacts> parameters;  // the first host::kMaxListedParameters of them
};

// What plugin tells, asked in that order: identity, channels, then each
// listed parameter's name, value, text and ID or symbol.
PluginFacts pluginFacts(host::Plugin& plugin, const std::string& path);

// The plug-in's object in a document: path, format, identity (null for what
// the plug-in does not give), channels, and the parameters with every field
// they have.
Json pluginJson(const PluginFacts& facts);
Json identityJson(host::PluginFormat format, const std::string& path,
                  const host::PluginIdentity* identity);
Json parameterJson(const ParameterFacts& parameter);

// pluginJson(pluginFacts(plugin, path)), for a command that has the plug-in.
Json pluginJson(host::Plugin& plugin, const std::string& path);

}  // namespace tarnwick::report
