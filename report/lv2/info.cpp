/*
 * Gives info's text and JSON for an LV2 plug-in. When describe is called through the table row at
 * the end, it first adds port numbers and plain values to the common parameters, then keeps the
 * host's LV2 facts in a Facts object. The text joins those facts with the common ones and has two
 * tables, one of every port and one of the parameters, while the JSON holds the LV2 facts only. In
 * the port figures a NaN means that the plug-in gives no number, and both outputs show it as
 * absent rather than as a value.
 */
#include "report/lv2/info.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "host/lv2/plugin.h"
#include "platform/decimal_text.h"
#include "report/info_lines.h"

namespace tarnwick::report::lv2 {
namespace {

// Parameters and ports are counted apart: if ports 0 and 1 are audio and port 2 is the first
// control input, parameter 0 gets port 2. The entries must be there already, since only those
// found in the list are completed.
void lv2Parameters(host::lv2::Lv2Plugin& plugin, PluginFacts& common) {
  for (ParameterFacts& parameter : common.parameters) {
    parameter.port = plugin.parameterPort(parameter.index).index;
    parameter.plainValue = plugin.portValueOf(parameter.index);
  }
}

std::string listed(const std::vector<std::string>& items) {
  return items.empty() ? "none" : joined(items);
}

// Takes a double so that it serves the ports' figures and the parameters' plain values alike.
std::string portNumber(double v) {
  if (std::isnan(v)) return "-";
  return platform::generalText(v);
}

// The text has one column for kind and direction together, so they are joined here. A port of kind
// Other is given without a direction.
const char* portKindName(const host::lv2::PortFacts& port) {
  using host::lv2::PortKind;
  const bool in = port.input;
  switch (port.kind) {
    case PortKind::Audio:
      return in ? "audio in" : "audio out";
    case PortKind::Control:
      return in ? "control in" : "control out";
    case PortKind::Cv:
      return in ? "CV in" : "CV out";
    case PortKind::Atom:
      return in ? "atom in" : "atom out";
    case PortKind::Other:
      break;
  }
  return "other";
}

// The kind alone, for programs to read: the document has the direction in a field of its own.
// These strings are part of the document's format, so changing one changes what its readers must
// expect.
const char* portKindKey(host::lv2::PortKind kind) {
  using host::lv2::PortKind;
  switch (kind) {
    case PortKind::Audio:
      return "audio";
    case PortKind::Control:
      return "control";
    case PortKind::Cv:
      return "cv";
    case PortKind::Atom:
      return "atom";
    case PortKind::Other:
      break;
  }
  return "other";
}

// Serves both outputs: the table joins the words with commas and the document gives them as an
// array, so a word changed here changes in both. A port that is integer and optional gives
// "integer, optional"; one with no property gives an empty list.
std::vector<std::string> portProperties(const host::lv2::PortFacts& port) {
  std::vector<std::string> words;
  // Inside this function the name hides the add that formats lines of text.
  auto add = [&](bool has, const char* word) {
    if (has) words.emplace_back(word);
  };
  add(port.integer, "integer");
  add(port.toggled, "toggled");
  add(port.enumeration, "enumeration");
  add(port.logarithmic, "logarithmic");
  add(port.scaledByRate, "times the rate");
  add(port.reportsLatency, "latency");
  add(port.sideChain, "side chain");
  add(port.optional, "optional");
  return words;
}

// The two facts arguments are different types of the same name: c is the report's, common to all
// formats, and f is the LV2 host's own.
void addLv2Text(std::string& text, const PluginFacts& c, const host::lv2::PluginFacts& f) {
  add(text, "Plug-in:     %s (LV2, URI %s)\n", c.path.c_str(), f.uri.c_str());
  add(text, "Name:        %s\n", c.identity.name.c_str());
  add(text, "Author:      %s\n",
      c.identity.vendor.empty() ? "not given" : c.identity.vendor.c_str());
  add(text, "Version:     %s\n",
      c.identity.version.empty() ? "not given" : c.identity.version.c_str());
  add(text, "Class:       %s\n", f.className.c_str());
  add(text, "Bundle:      %s\n", f.bundle.c_str());
  add(text, "Module:      %s\n", f.library.c_str());
  add(text, "Requires:    %s\n", listed(f.requiredFeatures).c_str());
  add(text, "Optional:    %s\n", listed(f.optionalFeatures).c_str());
  add(text, "Audio:       %d input%s, %d output%s (32-bit)\n", c.inputChannels,
      plural(c.inputChannels), c.outputChannels, plural(c.outputChannels));
  add(text, "Ports:       %zu\n", f.ports.size());
  add(text, "  %5s  %-12s %-16s %-24s %-10s %-10s %-10s %s\n", "index", "kind", "symbol", "name",
      "minimum", "maximum", "default", "properties");
  for (const host::lv2::PortFacts& port : f.ports) {
    std::string line;
    // The line is built apart and without its line end, so that the padding at its end can be cut
    // off before the line end is added.
    add(line, "  %5u  %-12s %-16s %-24s %-10s %-10s %-10s %s", port.index, portKindName(port),
        port.symbol.c_str(), port.name.c_str(), portNumber(port.minimum).c_str(),
        portNumber(port.maximum).c_str(), portNumber(port.defaultValue).c_str(),
        joined(portProperties(port)).c_str());
    // A port without properties would otherwise end in the blanks that pad the default column. The
    // index is always printed, so the search finds a character and the line is never emptied.
    line.erase(line.find_last_not_of(' ') + 1);
    // Appended directly because add has already made the plug-in's texts in the line visible; a
    // second pass is not needed.
    text += line + "\n";
  }
  add(text, "Parameters:  %d (the control inputs)\n", c.parameterCount);
  if (c.parameterCount > 0) {
    add(text, "  %5s  %-5s %-16s %-24s %-10s %s\n", "index", "port", "symbol", "name", "value",
        "from 0 to 1");
    // A missing plain value is passed on as NaN and so prints as "-", not as a 0 that could be
    // taken for a setting. The last column is the same parameter on the 0 to 1 scale: for a range
    // of 0 to 10, a linear control at 2.5 would show 0.250000 there.
    for (const ParameterFacts& p : c.parameters)
      add(text, "  %5d  %-5u %-16s %-24s %-10s %s\n", p.index,
          static_cast<unsigned>(p.port.value_or(0)), p.symbol.value_or("").c_str(), p.name.c_str(),
          portNumber(p.plainValue.value_or(NAN)).c_str(), platform::fixedText(p.value, 6).c_str());
    addUnlisted(text, c);
  }
}

// A number of the plug-in's data, null where it gives none.
Json portNumberJson(float v) { return std::isnan(v) ? Json() : Json(static_cast<double>(v)); }

Json lv2Json(const host::lv2::PluginFacts& f) {
  Json j = Json::object();
  j["uri"] = f.uri;
  j["class"] = f.className;
  j["bundle"] = f.bundle;
  j["module"] = f.library;
  j["requiredFeatures"] = f.requiredFeatures;
  j["optionalFeatures"] = f.optionalFeatures;
  Json ports = Json::array();
  // Each port gets the same keys whatever it is. One that is neither input nor output has a null
  // direction, and a minimum, maximum or default the plug-in does not give is null too.
  for (const host::lv2::PortFacts& port : f.ports)
    ports.push_back({{"index", port.index},
                     {"kind", portKindKey(port.kind)},
                     {"direction", port.input    ? Json("input")
                                   : port.output ? Json("output")
                                                 : Json()},
                     {"symbol", port.symbol},
                     {"name", port.name},
                     {"minimum", portNumberJson(port.minimum)},
                     {"maximum", portNumberJson(port.maximum)},
                     {"default", portNumberJson(port.defaultValue)},
                     {"properties", portProperties(port)}});
  j["ports"] = std::move(ports);
  return j;
}

// Owns its facts, taken by value and moved into place, so printing does not depend on the plug-in
// still being loaded. The common facts are not kept and must be handed in again for the text.
class Facts final : public FormatFacts {
 public:
  explicit Facts(host::lv2::PluginFacts facts) : facts_(std::move(facts)) {}
  void addText(std::string& text, const PluginFacts& common) const override {
    addLv2Text(text, common, facts_);
  }
  Json json() const override { return lv2Json(facts_); }

 private:
  host::lv2::PluginFacts facts_;
};

// The plug-in must be an Lv2Plugin, as the cast does not check it; choosing the row by the
// plug-in's format is what ensures that.
std::unique_ptr<FormatFacts> describe(host::Plugin& plugin, PluginFacts& common) {
  auto& lv2 = static_cast<host::lv2::Lv2Plugin&>(plugin);
  // Without this step the parameter table would show port 0 and "-" as the value in every row.
  lv2Parameters(lv2, common);
  return std::make_unique<Facts>(lv2.facts());
}

}  // namespace

// The fields are set by position, so they must stay in FormatReport's order: the format, the
// function that gathers its facts, and the help text, whose lines carry their own line ends.
const FormatReport kFormatReport{
    host::PluginFormat::Lv2,
    describe,
    "LV2 (a URI or a bundle folder): the URI, version, class, bundle, module and\n"
    "features, then every port with its index, symbol, name, range and default,\n"
    "and each control input's value both as the port holds it and from 0 to 1\n"
    "over its range, as --set takes it.\n",
};

}  // namespace tarnwick::report::lv2
