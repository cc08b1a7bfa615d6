#include "report/plugin_info.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/identity.h"
#include "host/vst2_plugin.h"
#include "platform/decimal_text.h"
#include "report/visible_text.h"
#if defined(TARNWICK_HOSTS_VST3)
#include "host/vst3/plugin.h"
#endif
#if defined(TARNWICK_HOSTS_LV2)
#include "host/lv2/plugin.h"
#endif
#if defined(TARNWICK_HOSTS_CLAP)
#include "host/clap/plugin.h"
#endif

namespace tarnwick::report {
namespace {

// Appends printf-formatted text to text.
void add(std::string& text, const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (size > 0) {
    std::string piece(static_cast<size_t>(size) + 1, '\0');
    std::vsnprintf(piece.data(), piece.size(), format, again);
    piece.resize(static_cast<size_t>(size));
    // The plug-in's texts among the values are shown so that a terminal takes
    // none of them for a command; the line end the format gives stays.
    const std::string_view shape(format);
    const size_t ends = shape.size() - std::min(shape.size(), shape.find_last_not_of('\n') + 1);
    const size_t body = piece.size() - std::min(piece.size(), ends);
    text += visibleText(std::string_view(piece).substr(0, body));
    text.append(piece, body, std::string::npos);
  }
  va_end(again);
}

const char* plural(int64_t count) { return count == 1 ? "" : "s"; }

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// "(the first N listed; M more not shown)" after a parameter table that
// stops short of the count.
void addUnlisted(std::string& text, const PluginFacts& f) {
  const int32_t listed = static_cast<int32_t>(f.parameters.size());
  if (listed < f.parameterCount)
    add(text, "  (the first %d listed; %d more not shown)\n", listed, f.parameterCount - listed);
}

// ---- VST 2.4

// Plug-in capability names a host commonly asks about, and our own.
constexpr const char* kCapabilityNames[] = {
    "sendVstEvents",
    "sendVstMidiEvent",
    "receiveVstEvents",
    "receiveVstMidiEvent",
    "receiveVstTimeInfo",
    "offline",
    "midiProgramNames",
    "bypass",
    "plugAsChannelInsert",
    "plugAsSend",
    "mixDryWet",
    "noRealTime",
    "multipass",
    "metapass",
    "1in1out",
    "1in2out",
    "2in1out",
    "2in2out",
    "2in4out",
    "4in2out",
    "4in4out",
    "4in8out",
    "8in4out",
    "8in8out",
    "x2in2out",
};

Vst2Facts vst2Facts(host::Vst2Plugin& plugin, PluginFacts& common) {
  host::PluginInstance& p = plugin.instance();
  const vst::AEffect& e = *p.effect();
  Vst2Facts f;
  auto note = [&](const host::TextReply& reply, const std::string& what) {
    if (!reply.ok()) f.notes.push_back({what, reply.problem()});
    return reply.text;
  };
  f.entryPoint = plugin.module().entryName();
  note(p.effectName(), "effect name");
  note(p.vendorString(), "vendor");
  f.product = note(p.productString(), "product");
  f.effectVersion = e.version;
  f.vstVersion = p.vstVersion();
  f.category = p.category();
  f.categoryName = host::categoryName(f.category);
  f.uniqueId = e.uniqueID;
  f.uniqueIdText = host::fourCharText(e.uniqueID);
  f.flags = e.flags;
  f.flagWords = host::flagsInWords(e.flags);
  f.latency = e.initialDelay;
  f.tail = p.dispatch(vst::effGetTailSize);
  for (const char* name : kCapabilityNames)
    if (p.canDo(name) == 1) f.canDo.push_back(name);
  f.programs = e.numPrograms;
  f.programName = note(p.programName(), "program name");
  for (ParameterFacts& parameter : common.parameters) {
    const std::string which = "parameter " + std::to_string(parameter.index);
    note(p.parameterName(parameter.index), which + " name");
    parameter.units = note(p.parameterLabel(parameter.index), which + " label");
    note(p.parameterDisplay(parameter.index), which + " display");
  }
  return f;
}

void addVst2Text(std::string& text, const PluginFacts& c, const Vst2Facts& f) {
  // A text the plug-in wrote badly is marked where it is shown.
  auto shown = [&](const std::string& value, const std::string& what) {
    return f.noted(what) ? value + " (!)" : value;
  };
  add(text, "Plug-in:     %s (VST 2.4, entry point %s)\n", c.path.c_str(), f.entryPoint.c_str());
  add(text, "Name:        %s\n", shown(c.identity.name, "effect name").c_str());
  add(text, "Vendor:      %s\n", shown(c.identity.vendor, "vendor").c_str());
  add(text, "Product:     %s\n", shown(f.product, "product").c_str());
  add(text, "Version:     %s (vendor version), %d (effect version), VST %lld\n",
      c.identity.version.c_str(), f.effectVersion, static_cast<long long>(f.vstVersion));
  add(text, "Category:    %s (%lld)\n", f.categoryName.c_str(), static_cast<long long>(f.category));
  add(text, "Unique ID:   '%s' (0x%08X)\n", f.uniqueIdText.c_str(),
      static_cast<unsigned>(f.uniqueId));
  add(text, "Buses:       %d input%s, %d output%s\n", c.inputChannels, plural(c.inputChannels),
      c.outputChannels, plural(c.outputChannels));
  add(text, "Flags:       %s (0x%X)\n", f.flagWords.c_str(), static_cast<unsigned>(f.flags));
  add(text, "Latency:     %d sample%s\n", f.latency, plural(f.latency));
  add(text, "Tail:        %lld sample%s\n", static_cast<long long>(f.tail), plural(f.tail));
  add(text, "Can do:      %s\n",
      f.canDo.empty() ? "none of the common names" : joined(f.canDo).c_str());
  add(text, "Programs:    %d (current \"%s\")\n", f.programs,
      shown(f.programName, "program name").c_str());
  add(text, "Parameters:  %d\n", c.parameterCount);
  if (c.parameterCount > 0) {
    add(text, "  %5s  %-16s %-10s %-9s %s\n", "index", "name", "label", "value", "display");
    for (const ParameterFacts& p : c.parameters) {
      const std::string which = "parameter " + std::to_string(p.index);
      add(text, "  %5d  %-16s %-10s %-9s %s\n", p.index, shown(p.name, which + " name").c_str(),
          shown(p.units.value_or(""), which + " label").c_str(),
          platform::fixedText(p.value, 6).c_str(),
          shown(p.display.value_or(""), which + " display").c_str());
    }
    addUnlisted(text, c);
  }
  if (!f.notes.empty()) {
    text += "Notes (!):\n";
    for (const TextNote& n : f.notes)
      add(text, "  %s: the plug-in %s\n", n.text.c_str(), n.problem.c_str());
  }
}

Json vst2Json(const Vst2Facts& f) {
  Json j = Json::object();
  j["entryPoint"] = f.entryPoint;
  j["product"] = f.product;
  j["effectVersion"] = f.effectVersion;
  j["vstVersion"] = f.vstVersion;
  j["category"] = {{"number", f.category}, {"name", f.categoryName}};
  j["uniqueId"] = {{"number", f.uniqueId}, {"text", f.uniqueIdText}};
  j["flags"] = {{"value", f.flags}, {"words", f.flagWords}};
  j["latency"] = f.latency;
  j["tail"] = f.tail;
  j["canDo"] = f.canDo;
  j["programs"] = f.programs;
  j["programName"] = f.programName;
  Json notes = Json::array();
  for (const TextNote& n : f.notes) notes.push_back({{"text", n.text}, {"problem", n.problem}});
  j["notes"] = std::move(notes);
  return j;
}

// ---- VST3

#if defined(TARNWICK_HOSTS_VST3)
Vst3Facts vst3Facts(host::vst3::Vst3Plugin& plugin, PluginFacts& common) {
  using namespace host::vst3;
  Vst3Instance& p = plugin.instance();
  const ClassInfo& c = plugin.classInfo();
  Vst3Facts f;
  f.module = plugin.module().modulePath();
  f.sdkVersion = c.sdkVersion;
  f.category = c.category;
  f.subCategories = c.subCategories;
  f.classId = classIdText(c.id);
  f.controller = p.controllerIsComponent ? Vst3Facts::Controller::Component
                 : p.controller          ? Vst3Facts::Controller::Separate
                                         : Vst3Facts::Controller::None;
  v3_factory_info factory;
  if (plugin.module().factoryInfo(factory))
    f.factory = Vst3Facts::Factory{fieldText(factory.vendor, sizeof factory.vendor),
                                   fieldText(factory.url, sizeof factory.url),
                                   fieldText(factory.email, sizeof factory.email),
                                   static_cast<uint32_t>(factory.flags)};
  f.latency = v3_cpp_obj(p.processor)->get_latency_samples(p.processor);
  f.tail = v3_cpp_obj(p.processor)->get_tail_samples(p.processor);
  for (ParameterFacts& parameter : common.parameters)
    parameter.units = plugin.parameter(parameter.index).units;
  return f;
}
#endif

void addVst3Text(std::string& text, const PluginFacts& c, const Vst3Facts& f) {
  add(text, "Plug-in:     %s (VST3, module %s)\n", c.path.c_str(), f.module.c_str());
  add(text, "Name:        %s\n", c.identity.name.c_str());
  add(text, "Vendor:      %s\n", c.identity.vendor.c_str());
  add(text, "Version:     %s (%s)\n",
      c.identity.version.empty() ? "not given" : c.identity.version.c_str(),
      f.sdkVersion.empty() ? "interface version not given" : f.sdkVersion.c_str());
  add(text, "Category:    %s (%s)\n", f.category.c_str(),
      f.subCategories.empty() ? "no sub-categories" : f.subCategories.c_str());
  add(text, "Class ID:    %s\n", f.classId.c_str());
  add(text, "Controller:  %s\n",
      f.controller == Vst3Facts::Controller::Component  ? "the component itself"
      : f.controller == Vst3Facts::Controller::Separate ? "a class of its own"
                                                        : "none");
  if (f.factory)
    add(text, "Factory:     %s, url \"%s\", e-mail \"%s\", flags 0x%X\n", f.factory->vendor.c_str(),
        f.factory->url.c_str(), f.factory->email.c_str(), static_cast<unsigned>(f.factory->flags));
  add(text, "Buses:       %d input channel%s, %d output channel%s (main buses)\n", c.inputChannels,
      plural(c.inputChannels), c.outputChannels, plural(c.outputChannels));
  add(text, "64-bit:      %s\n", c.doublePrecision ? "yes" : "no");
  add(text, "Latency:     %u sample%s\n", static_cast<unsigned>(f.latency), plural(f.latency));
  add(text, "Tail:        %u sample%s\n", static_cast<unsigned>(f.tail), plural(f.tail));
  add(text, "Parameters:  %d\n", c.parameterCount);
  if (c.parameterCount > 0) {
    add(text, "  %5s  %-10s %-16s %-10s %-9s %s\n", "index", "id", "name", "units", "value",
        "display");
    for (const ParameterFacts& p : c.parameters)
      add(text, "  %5d  %-10u %-16s %-10s %-9s %s\n", p.index,
          static_cast<unsigned>(p.id.value_or(0)), p.name.c_str(), p.units.value_or("").c_str(),
          platform::fixedText(p.value, 6).c_str(), p.display.value_or("(no text)").c_str());
    addUnlisted(text, c);
  }
}

Json vst3Json(const Vst3Facts& f) {
  Json j = Json::object();
  j["module"] = f.module;
  j["sdkVersion"] = f.sdkVersion;
  j["category"] = f.category;
  j["subCategories"] = f.subCategories;
  j["classId"] = f.classId;
  j["controller"] = f.controller == Vst3Facts::Controller::Component  ? "component"
                    : f.controller == Vst3Facts::Controller::Separate ? "separate"
                                                                      : "none";
  j["factory"] = f.factory ? Json{{"vendor", f.factory->vendor},
                                  {"url", f.factory->url},
                                  {"email", f.factory->email},
                                  {"flags", f.factory->flags}}
                           : Json();
  j["latency"] = f.latency;
  j["tail"] = f.tail;
  return j;
}

// ---- CLAP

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
  for (const bool input : {true, false}) {
    for (const PortInfo& port : input ? p.inputPorts : p.outputPorts) {
      ClapPortFacts q;
      q.id = port.id;
      q.name = port.name;
      q.channels = port.channels;
      q.type = port.type;
      q.flags = port.flags;
      q.flagWords = portFlagsInWords(port.flags);
      if (port.inPlacePair != CLAP_INVALID_ID) q.inPlacePair = port.inPlacePair;
      (input ? f.inputPorts : f.outputPorts).push_back(std::move(q));
    }
  }
  f.latency = p.latencySamples();
  for (ParameterFacts& parameter : common.parameters) {
    const ParamInfo& info = plugin.parameter(parameter.index);
    parameter.module = info.module;
    parameter.minimum = info.min;
    parameter.maximum = info.max;
    parameter.defaultValue = info.defaultValue;
    double value = 0;
    if (p.paramValue(info.id, value)) parameter.plainValue = value;
  }
  return f;
}
#endif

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
      add(text, "  %zu: ID %u \"%s\", %u channel%s (%s), %s, %s\n", i,
          static_cast<unsigned>(port.id), port.name.c_str(), static_cast<unsigned>(port.channels),
          plural(port.channels), port.type.empty() ? "no type" : port.type.c_str(),
          port.flagWords.c_str(), pair.c_str());
    }
  }
  add(text, "64-bit:      %s\n", c.doublePrecision ? "yes" : "no");
  add(text, "Latency:     %u sample%s\n", static_cast<unsigned>(f.latency), plural(f.latency));
  add(text, "Parameters:  %d\n", c.parameterCount);
  if (c.parameterCount > 0) {
    add(text, "  %5s  %-10s %-16s %-10s %-9s %-9s %-9s %-9s %s\n", "index", "id", "name", "module",
        "min", "max", "default", "value", "display");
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

Json clapPortJson(const ClapPortFacts& port) {
  return {{"id", port.id},
          {"name", port.name},
          {"channels", port.channels},
          {"type", port.type.empty() ? Json() : Json(port.type)},
          {"flags", {{"value", port.flags}, {"words", port.flagWords}}},
          {"inPlacePair", port.inPlacePair ? Json(*port.inPlacePair) : Json()}};
}

Json clapJson(const ClapFacts& f) {
  Json j = Json::object();
  j["clapVersion"] = f.clapVersion;
  j["pluginCount"] = f.pluginCount;
  j["id"] = f.id;
  j["url"] = f.url;
  j["description"] = f.description;
  j["features"] = f.features;
  for (const bool input : {true, false}) {
    Json ports = Json::array();
    for (const ClapPortFacts& port : input ? f.inputPorts : f.outputPorts)
      ports.push_back(clapPortJson(port));
    j[input ? "inputPorts" : "outputPorts"] = std::move(ports);
  }
  j["latency"] = f.latency;
  return j;
}

// ---- LV2

#if defined(TARNWICK_HOSTS_LV2)
void lv2Parameters(host::lv2::Lv2Plugin& plugin, PluginFacts& common) {
  for (ParameterFacts& parameter : common.parameters) {
    parameter.port = plugin.parameterPort(parameter.index).index;
    parameter.plainValue = plugin.portValueOf(parameter.index);
  }
}

std::string listed(const std::vector<std::string>& items) {
  return items.empty() ? "none" : joined(items);
}

std::string portNumber(double v) {
  if (std::isnan(v)) return "-";
  return platform::generalText(v);
}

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

std::vector<std::string> portProperties(const host::lv2::PortFacts& port) {
  std::vector<std::string> words;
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
    add(line, "  %5u  %-12s %-16s %-24s %-10s %-10s %-10s %s", port.index, portKindName(port),
        port.symbol.c_str(), port.name.c_str(), portNumber(port.minimum).c_str(),
        portNumber(port.maximum).c_str(), portNumber(port.defaultValue).c_str(),
        joined(portProperties(port)).c_str());
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  }
  add(text, "Parameters:  %d (the control inputs)\n", c.parameterCount);
  if (c.parameterCount > 0) {
    add(text, "  %5s  %-5s %-16s %-24s %-10s %s\n", "index", "port", "symbol", "name", "value",
        "from 0 to 1");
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
#endif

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

bool Vst2Facts::noted(const std::string& text) const {
  for (const TextNote& n : notes)
    if (n.text == text) return true;
  return false;
}

InfoFacts infoFacts(host::Plugin& plugin, const std::string& path) {
  InfoFacts f;
  f.plugin = pluginFacts(plugin, path);
  bool ours = false;
  switch (plugin.format()) {
    case host::PluginFormat::Vst2:
      f.vst2 = vst2Facts(static_cast<host::Vst2Plugin&>(plugin), f.plugin);
      ours = f.vst2->uniqueIdText == core::kVst2UniqueId;
      break;
    case host::PluginFormat::Vst3:
#if defined(TARNWICK_HOSTS_VST3)
      f.vst3 = vst3Facts(static_cast<host::vst3::Vst3Plugin&>(plugin), f.plugin);
      ours = f.vst3->classId == core::kVst3ComponentClassId;
#endif
      break;
    case host::PluginFormat::Clap:
#if defined(TARNWICK_HOSTS_CLAP)
      f.clap = clapFacts(static_cast<host::clap::ClapPlugin&>(plugin), f.plugin);
      ours = f.clap->id == core::kClapId;
#endif
      break;
    case host::PluginFormat::Lv2:
#if defined(TARNWICK_HOSTS_LV2)
      f.lv2 = static_cast<host::lv2::Lv2Plugin&>(plugin).facts();
      lv2Parameters(static_cast<host::lv2::Lv2Plugin&>(plugin), f.plugin);
      ours = f.lv2->uri == core::kLv2Uri;
#endif
      break;
  }
  if (ours) f.kernel = dsp::kernels::kernelSelection();
  return f;
}

std::string infoText(const InfoFacts& f, const std::string& tool) {
  // Which tool is asking, apart from what the plug-in answers about itself.
  std::string text = "Host:        " + tool + "\n";
  if (f.vst2) addVst2Text(text, f.plugin, *f.vst2);
  if (f.vst3) addVst3Text(text, f.plugin, *f.vst3);
  if (f.clap) addClapText(text, f.plugin, *f.clap);
#if defined(TARNWICK_HOSTS_LV2)
  if (f.lv2) addLv2Text(text, f.plugin, *f.lv2);
#endif
  if (f.kernel) {
    add(text, "Kernel:      %s, as this tool selects it on this machine\n",
        dsp::kernels::kernelSelectionText(*f.kernel).c_str());
  }
  return text;
}

Json infoJson(const InfoFacts& f, const std::string& tool) {
  Json d = document(tool);
  d["plugin"] = pluginJson(f.plugin);
  const char* key = formatKey(f.plugin.format);
  if (f.vst2) d[key] = vst2Json(*f.vst2);
  if (f.vst3) d[key] = vst3Json(*f.vst3);
  if (f.clap) d[key] = clapJson(*f.clap);
#if defined(TARNWICK_HOSTS_LV2)
  if (f.lv2) d[key] = lv2Json(*f.lv2);
#endif
  if (f.kernel) d["kernel"] = kernelJson(*f.kernel);
  return d;
}

}  // namespace tarnwick::report
