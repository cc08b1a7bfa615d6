/*
 * Gathers what a CLAP plug-in tells of itself and gives it as info's text or as JSON. The table
 * row at the end leads to describe, which has clapFacts copy the plug-in's descriptor, ports and
 * latency into a ClapFacts and complete the parameters in the common facts. The resulting Facts
 * object owns that copy and no longer asks the plug-in for anything. The text also draws on the
 * common facts, so it needs the same ones that describe completed; the JSON is made from the copy
 * alone.
 */
#include "report/clap/info.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "host/clap/plugin.h"
#include "platform/decimal_text.h"
#include "report/info_lines.h"

namespace tarnwick::report::clap {
namespace {

// One audio port, input or output; which of the two it is shows only in the list of ClapFacts that
// holds it.
struct ClapPortFacts {
  uint32_t id = 0;
  std::string name;
  uint32_t channels = 0;
  std::string type;
  uint32_t flags = 0;
  std::string flagWords;
  std::optional<uint32_t> inPlacePair;  // the port ID it shares buffers with
};

// Holds values and no pointers into the plug-in, so it can be printed whatever becomes of the
// instance.
struct ClapFacts {
  std::string clapVersion;
  uint32_t pluginCount = 0;  // in the factory; the first is loaded
  std::string id, url, description;
  std::vector<std::string> features;
  std::vector<ClapPortFacts> inputPorts, outputPorts;
  uint32_t latency = 0;
};

// A port's flags in words, e.g. "main, 64-bit, prefers 64-bit".
std::string portFlagsInWords(uint32_t flags) {
  // The words come out in this table's order. A bit without a row here adds no word, so a port
  // with only such bits reads "no flags"; the document gives the number beside the words, where
  // those bits can still be seen.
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

// common.parameters must be filled before this is called: the loop at the end looks up each entry
// by its index and adds to it, but makes no new entries.
ClapFacts clapFacts(host::clap::ClapPlugin& plugin, PluginFacts& common) {
  using namespace host::clap;
  ClapInstance& p = plugin.instance();
  const Descriptor& d = plugin.descriptor();
  ClapFacts f;
  f.clapVersion = versionText(d.clapVersion);
  f.pluginCount = plugin.module().pluginCount();
  f.id = d.id;
  f.url = d.url;
  f.description = d.description;
  f.features = d.features;
  // Both directions go through the same body, and the flag picks the source list and the matching
  // destination, so a field added here reaches inputs and outputs alike.
  for (const bool input : {true, false}) {
    for (const PortInfo& port : input ? p.inputPorts : p.outputPorts) {
      ClapPortFacts q;
      q.id = port.id;
      q.name = port.name;
      q.channels = port.channels;
      q.type = port.type;
      q.flags = port.flags;
      q.flagWords = portFlagsInWords(port.flags);
      // CLAP_INVALID_ID stands for no pair. Left as an empty optional, it cannot be printed as if
      // it were a real port ID: the text says "not in place" and the document gives null.
      if (port.inPlacePair != CLAP_INVALID_ID) q.inPlacePair = port.inPlacePair;
      (input ? f.inputPorts : f.outputPorts).push_back(std::move(q));
    }
  }
  f.latency = p.latencySamples();
  // Minimum, maximum, default and plain value are in the parameter's own units, unlike the 0 to 1
  // that --set takes. For a range of -60 to 12, a default of 0 is stored as 0 and not as its place
  // in the range.
  for (ParameterFacts& parameter : common.parameters) {
    const ParamInfo& info = plugin.parameter(parameter.index);
    parameter.module = info.module;
    parameter.minimum = info.min;
    parameter.maximum = info.max;
    parameter.defaultValue = info.defaultValue;
    double value = 0;
    // The plain value is set only when the plug-in answers; otherwise it stays absent and the text
    // falls back on 0.
    if (p.paramValue(info.id, value)) parameter.plainValue = value;
  }
  return f;
}

// The values go through add, which makes control characters in the plug-in's own texts visible.
// Text appended to the string directly would miss that step.
void addClapText(std::string& text, const PluginFacts& c, const ClapFacts& f) {
  add(text, "Plug-in:     %s (CLAP %s, %u plug-in%s in the factory)\n", c.path.c_str(),
      f.clapVersion.c_str(), static_cast<unsigned>(f.pluginCount), plural(f.pluginCount));
  add(text, "ID:          %s\n", f.id.c_str());
  add(text, "Name:        %s\n", c.identity.name.c_str());
  add(text, "Vendor:      %s\n", c.identity.vendor.c_str());
  add(text, "Version:     %s\n",
      c.identity.version.empty() ? "not given" : c.identity.version.c_str());
  add(text, "URL:         \"%s\"\n", f.url.c_str());
  add(text, "Description: %s\n", f.description.c_str());
  add(text, "Features:    %s\n", f.features.empty() ? "none" : joined(f.features).c_str());
  for (const bool input : {true, false}) {
    const std::vector<ClapPortFacts>& ports = input ? f.inputPorts : f.outputPorts;
    add(text, "%s %zu port%s\n", input ? "Inputs:     " : "Outputs:    ", ports.size(),
        plural(static_cast<int64_t>(ports.size())));
    for (size_t i = 0; i < ports.size(); ++i) {
      const ClapPortFacts& port = ports[i];
      const std::string pair = port.inPlacePair
                                   ? "in place with port ID " + std::to_string(*port.inPlacePair)
                                   : "not in place";
      // The number in front is the port's place in its list, counted from 0, while the ID is the
      // plug-in's own number, the one another port's "in place with" refers to.
      add(text, "  %zu: ID %u \"%s\", %u channel%s (%s), %s, %s\n", i,
          static_cast<unsigned>(port.id), port.name.c_str(), static_cast<unsigned>(port.channels),
          plural(port.channels), port.type.empty() ? "no type" : port.type.c_str(),
          port.flagWords.c_str(), pair.c_str());
    }
  }
  add(text, "64-bit:      %s\n", c.doublePrecision ? "yes" : "no");
  add(text, "Latency:     %u sample%s\n", static_cast<unsigned>(f.latency), plural(f.latency));
  add(text, "Parameters:  %d\n", c.parameterCount);
  // Without parameters there is neither a table head nor a note on unlisted ones, only the count
  // of 0 above.
  if (c.parameterCount > 0) {
    add(text, "  %5s  %-10s %-16s %-10s %-9s %-9s %-9s %-9s %s\n", "index", "id", "name", "module",
        "min", "max", "default", "value", "display");
    // The widths here have to match the head's for the columns to line up. An absent number prints
    // as 0.000000, an absent module as blanks and an absent display text as "(no text)".
    for (const ParameterFacts& p : c.parameters)
      add(text, "  %5d  %-10u %-16s %-10s %-9s %-9s %-9s %-9s %s\n", p.index,
          static_cast<unsigned>(p.id.value_or(0)), p.name.c_str(), p.module.value_or("").c_str(),
          platform::fixedText(p.minimum.value_or(0), 6).c_str(),
          platform::fixedText(p.maximum.value_or(0), 6).c_str(),
          platform::fixedText(p.defaultValue.value_or(0), 6).c_str(),
          platform::fixedText(p.plainValue.value_or(0), 6).c_str(),
          p.display.value_or("(no text)").c_str());
    addUnlisted(text, c);
  }
}

// An empty type and a missing pair become null, so a reader finds the same keys for every port.
Json clapPortJson(const ClapPortFacts& port) {
  return {{"id", port.id},
          {"name", port.name},
          {"channels", port.channels},
          {"type", port.type.empty() ? Json() : Json(port.type)},
          {"flags", {{"value", port.flags}, {"words", port.flagWords}}},
          {"inPlacePair", port.inPlacePair ? Json(*port.inPlacePair) : Json()}};
}

// The JSON type keeps fields in the order they are set, so the order of these lines is the order
// in the document.
Json clapJson(const ClapFacts& f) {
  Json j = Json::object();
  j["clapVersion"] = f.clapVersion;
  j["pluginCount"] = f.pluginCount;
  j["id"] = f.id;
  j["url"] = f.url;
  j["description"] = f.description;
  j["features"] = f.features;
  for (const bool input : {true, false}) {
    // Starting from an array makes a plug-in without ports in one direction give [] rather than
    // null.
    Json ports = Json::array();
    for (const ClapPortFacts& port : input ? f.inputPorts : f.outputPorts)
      ports.push_back(clapPortJson(port));
    j[input ? "inputPorts" : "outputPorts"] = std::move(ports);
  }
  j["latency"] = f.latency;
  return j;
}

class Facts final : public FormatFacts {
 public:
  explicit Facts(ClapFacts facts) : facts_(std::move(facts)) {}
  void addText(std::string& text, const PluginFacts& common) const override {
    addClapText(text, common, facts_);
  }
  Json json() const override { return clapJson(facts_); }

 private:
  ClapFacts facts_;
};

// The cast is not checked at run time: the plug-in must be a ClapPlugin. The row below pairs this
// function with the CLAP format, and a caller has to choose the row by the plug-in's format.
std::unique_ptr<FormatFacts> describe(host::Plugin& plugin, PluginFacts& common) {
  return std::make_unique<Facts>(clapFacts(static_cast<host::clap::ClapPlugin&>(plugin), common));
}

}  // namespace

// The header's extern declaration gives this constant external linkage; a namespace-scope const is
// otherwise local to its source file, and the reports' table could not refer to it.
const FormatReport kFormatReport{
    host::PluginFormat::Clap,
    describe,
    "CLAP: the first plug-in the file's factory lists, with its ID, features, each\n"
    "audio port with its flags, and each parameter's ID, module and range; its\n"
    "index is its place in the parameter list and --set takes 0 to 1 over its range.\n",
};

}  // namespace tarnwick::report::clap
