/*
 * Gathers what a VST 2.4 plug-in tells beyond the common facts and shows it as lines or as JSON.
 * describe runs vst2Facts, which also fills in the units of the common parameters, and wraps the
 * result in a Facts object that addText and json read later. Badly written texts are tracked by a
 * descriptive string such as "vendor" or "parameter 0 name": vst2Facts stores it in a note, and
 * addVst2Text looks it up to add the mark. Both sides must therefore build these strings alike.
 */
#include "report/vst2/info.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "host/vst2/plugin.h"
#include "platform/decimal_text.h"
#include "report/info_lines.h"

namespace tarnwick::report::vst2 {
namespace {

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

// Compares the whole string, so a wording that differs between the note and the lookup leaves the
// text unmarked.
bool Vst2Facts::noted(const std::string& text) const {
  for (const TextNote& n : notes)
    if (n.text == text) return true;
  return false;
}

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

// Fills common.parameters as well as its own result, so pluginFacts must already have listed the
// parameters.
Vst2Facts vst2Facts(host::vst2::Vst2Plugin& plugin, PluginFacts& common) {
  host::vst2::Vst2Instance& p = plugin.instance();
  const vst::AEffect& e = *p.effect();
  Vst2Facts f;
  // Hands back the reply's text whether or not it was well written, and records a problem on the
  // side. A bad text is thus still shown, with its mark.
  auto note = [&](const host::vst2::TextReply& reply, const std::string& what) {
    if (!reply.ok()) f.notes.push_back({what, reply.problem()});
    return reply.text;
  };
  f.entryPoint = plugin.module().entryName();
  // The name and vendor that are shown come from the common identity. These two calls are made for
  // the notes their replies may leave, and the returned texts are dropped.
  note(p.effectName(), "effect name");
  note(p.vendorString(), "vendor");
  f.product = note(p.productString(), "product");
  f.effectVersion = e.version;
  f.vstVersion = p.vstVersion();
  f.category = p.category();
  f.categoryName = host::vst2::categoryName(f.category);
  f.uniqueId = e.uniqueID;
  f.uniqueIdText = host::fourCharText(e.uniqueID);
  f.flags = e.flags;
  f.flagWords = host::vst2::flagsInWords(e.flags);
  f.latency = e.initialDelay;
  // The plug-in's reply is kept as it came, without giving any of its values a meaning.
  f.tail = p.dispatch(vst::effGetTailSize);
  // Only a reply of exactly 1 counts as a claim; 0 or -1 leaves the name out.
  for (const char* name : kCapabilityNames)
    if (p.canDo(name) == 1) f.canDo.push_back(name);
  f.programs = e.numPrograms;
  f.programName = note(p.programName(), "program name");
  // Covers the listed parameters only, so one past the listing limit is neither asked nor noted.
  // Name and display are asked again just for their notes, while the label is kept as units. Even
  // an empty label sets units, so parameterJson then writes "units" as an empty string.
  for (ParameterFacts& parameter : common.parameters) {
    const std::string which = "parameter " + std::to_string(parameter.index);
    note(p.parameterName(parameter.index), which + " name");
    parameter.units = note(p.parameterLabel(parameter.index), which + " label");
    note(p.parameterDisplay(parameter.index), which + " display");
  }
  return f;
}

// Uses common facts and VST 2.4 facts side by side; the plug-in itself is not asked again.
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
  // The cast shows the ID's 32 bits, so an ID of -1 appears as 0xFFFFFFFF and not as a negative
  // number.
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
  // Without parameters the table's heading is left out too.
  if (c.parameterCount > 0) {
    add(text, "  %5s  %-16s %-10s %-9s %s\n", "index", "name", "label", "value", "display");
    for (const ParameterFacts& p : c.parameters) {
      const std::string which = "parameter " + std::to_string(p.index);
      // The widths pad short texts but cut nothing: a name longer than 16 characters pushes its
      // row's later columns to the right. A display text that was not given appears as blank here,
      // where the JSON has null.
      add(text, "  %5d  %-16s %-10s %-9s %s\n", p.index, shown(p.name, which + " name").c_str(),
          shown(p.units.value_or(""), which + " label").c_str(),
          platform::fixedText(p.value, 6).c_str(),
          shown(p.display.value_or(""), which + " display").c_str());
    }
    addUnlisted(text, c);
  }
  // Explains each (!) above, in the order the texts were asked for.
  if (!f.notes.empty()) {
    text += "Notes (!):\n";
    for (const TextNote& n : f.notes)
      add(text, "  %s: the plug-in %s\n", n.text.c_str(), n.problem.c_str());
  }
}

// Texts carry no (!) here. A program finds the badly written ones in "notes", which is an empty
// array when there are none.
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

// Owns its facts as plain values and strings, with no reference to the plug-in. The parameters are
// not among them, so addText needs the same common facts that describe filled in.
class Facts final : public FormatFacts {
 public:
  explicit Facts(Vst2Facts facts) : facts_(std::move(facts)) {}
  void addText(std::string& text, const PluginFacts& common) const override {
    addVst2Text(text, common, facts_);
  }
  Json json() const override { return vst2Json(facts_); }

 private:
  Vst2Facts facts_;
};

std::unique_ptr<FormatFacts> describe(host::Plugin& plugin, PluginFacts& common) {
  // The cast is not checked at run time. It relies on infoFacts calling a row only when the row's
  // format equals the plug-in's.
  return std::make_unique<Facts>(vst2Facts(static_cast<host::vst2::Vst2Plugin&>(plugin), common));
}

}  // namespace

// infoFacts compares the format given here with the plug-in's and then calls describe.
const FormatReport kFormatReport{
    host::PluginFormat::Vst2,
    describe,
    "VST 2.4: also the product, flags and the capabilities it claims; a text the\n"
    "plug-in wrote past the interface's buffer size, or left unterminated, is\n"
    "marked with (!).\n",
};

}  // namespace tarnwick::report::vst2
