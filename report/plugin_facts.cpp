/*
 * Asks a loaded plug-in through host::Plugin for what every format can tell, keeps the answers in
 * a PluginFacts, and builds JSON from that struct without asking again. pluginFacts leaves units,
 * module, ranges, plain value and port unset; a format's own code may fill them in the struct
 * before parameterJson writes them. The overload that takes a plug-in does both steps at once, so
 * its document holds just the common fields.
 */
#include "report/plugin_facts.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace tarnwick::report {
namespace {

// A text the plug-in may leave empty: null then.
Json textOrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

// An unset value leaves its key out altogether, where textOrNull writes the key with null.
template <typename T>
void setIfGiven(Json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

}  // namespace

PluginFacts pluginFacts(host::Plugin& plugin, const std::string& path) {
  PluginFacts f;
  f.format = plugin.format();
  f.path = path;
  f.identity = plugin.identity();
  f.inputChannels = plugin.inputCount();
  f.outputChannels = plugin.outputCount();
  f.doublePrecision = plugin.offersDoublePrecision();
  f.parameterCount = plugin.parameterCount();
  // The list may be shorter than parameterCount, which keeps the announced number. A count of zero
  // or below gives no pass of the loop and an empty list.
  const int32_t listed = std::min(f.parameterCount, host::kMaxListedParameters);
  for (int32_t i = 0; i < listed; ++i) {
    ParameterFacts p;
    p.index = i;
    p.name = plugin.parameterName(i);
    p.value = plugin.parameterValue(i);
    std::string text;
    // Kept only when the call succeeds, so an empty display text stays distinct from none at all.
    if (plugin.parameterDisplay(i, text)) p.display = text;
    uint32_t id = 0;
    if (plugin.parameterId(i, id)) p.id = id;
    if (f.format == host::PluginFormat::Lv2) p.symbol = plugin.parameterSymbol(i);
    f.parameters.push_back(std::move(p));
  }
  return f;
}

// A null identity gives the same nulls as empty texts do, so the five keys are there either way.
Json identityJson(host::PluginFormat format, const std::string& path,
                  const host::PluginIdentity* identity) {
  Json j = Json::object();
  j["path"] = path;
  j["format"] = host::formatKey(format);
  j["name"] = identity ? textOrNull(identity->name) : Json();
  j["vendor"] = identity ? textOrNull(identity->vendor) : Json();
  j["version"] = identity ? textOrNull(identity->version) : Json();
  return j;
}

Json parameterJson(const ParameterFacts& p) {
  Json j = Json::object();
  j["index"] = p.index;
  setIfGiven(j, "id", p.id);
  setIfGiven(j, "symbol", p.symbol);
  setIfGiven(j, "port", p.port);
  j["name"] = p.name;
  setIfGiven(j, "units", p.units);
  setIfGiven(j, "module", p.module);
  setIfGiven(j, "minimum", p.minimum);
  setIfGiven(j, "maximum", p.maximum);
  setIfGiven(j, "default", p.defaultValue);
  j["value"] = p.value;
  setIfGiven(j, "plainValue", p.plainValue);
  // Unlike the optional fields above, the key stays and holds null where there is no text.
  j["display"] = p.display ? Json(*p.display) : Json();
  return j;
}

Json pluginJson(const PluginFacts& f) {
  Json j = identityJson(f.format, f.path, &f.identity);
  j["inputChannels"] = f.inputChannels;
  j["outputChannels"] = f.outputChannels;
  j["doublePrecision"] = f.doublePrecision;
  j["parameterCount"] = f.parameterCount;
  Json parameters = Json::array();
  for (const ParameterFacts& p : f.parameters) parameters.push_back(parameterJson(p));
  j["parameters"] = std::move(parameters);
  return j;
}

Json pluginJson(host::Plugin& plugin, const std::string& path) {
  return pluginJson(pluginFacts(plugin, path));
}

}  // namespace tarnwick::report
