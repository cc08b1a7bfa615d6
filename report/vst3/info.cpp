/*
 * Gathers what a VST3 plug-in tells beyond the common facts, from its module, its class and its
 * running instance, and shows it as lines or as JSON. describe runs vst3Facts, which also adds
 * units to the common parameters, and keeps the result in a Facts object. addText and json then
 * work from stored values, so the two outputs agree. They differ in how they show what is absent:
 * the lines use words or leave a line out, the JSON uses null, an empty string or no key.
 */
#include "report/vst3/info.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "host/vst3/plugin.h"
#include "platform/decimal_text.h"
#include "report/info_lines.h"

namespace tarnwick::report::vst3 {
namespace {

// Holds copies only, so it can be read without the module or the instance at hand.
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

// The common parameters must be listed before this runs, since their units are filled in here by
// index.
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
  // controllerIsComponent is tested first, so a controller that is the component itself is
  // reported as such even where p.controller is set.
  f.controller = p.controllerIsComponent ? Vst3Facts::Controller::Component
                 : p.controller          ? Vst3Facts::Controller::Separate
                                         : Vst3Facts::Controller::None;
  // Not initialised here, so its fields may be read only after factoryInfo has returned true. The
  // texts are arrays of fixed size, and fieldText is given each size as its limit.
  v3_factory_info factory;
  if (plugin.module().factoryInfo(factory))
    f.factory = Vst3Facts::Factory{fieldText(factory.vendor, sizeof factory.vendor),
                                   fieldText(factory.url, sizeof factory.url),
                                   fieldText(factory.email, sizeof factory.email),
                                   static_cast<uint32_t>(factory.flags)};
  // The interface is a C one: v3_cpp_obj finds the object's function table, and the object is
  // passed again as the first argument. p.processor must be set for both calls.
  f.latency = v3_cpp_obj(p.processor)->get_latency_samples(p.processor);
  f.tail = v3_cpp_obj(p.processor)->get_tail_samples(p.processor);
  // The index is the place in the controller's list, the same one pluginFacts used, so each
  // description meets its own parameter.
  for (ParameterFacts& parameter : common.parameters)
    parameter.units = plugin.parameter(parameter.index).units;
  return f;
}

void addVst3Text(std::string& text, const PluginFacts& c, const Vst3Facts& f) {
  add(text, "Plug-in:     %s (VST3, module %s)\n", c.path.c_str(), f.module.c_str());
  add(text, "Name:        %s\n", c.identity.name.c_str());
  add(text, "Vendor:      %s\n", c.identity.vendor.c_str());
  // An empty version or interface version gets words here. In the JSON the version is null, while
  // sdkVersion stays an empty string.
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
  // Without factory info the line is missing, whereas the JSON keeps the key and gives null.
  if (f.factory)
    add(text, "Factory:     %s, url \"%s\", e-mail \"%s\", flags 0x%X\n", f.factory->vendor.c_str(),
        f.factory->url.c_str(), f.factory->email.c_str(), static_cast<unsigned>(f.factory->flags));
  add(text, "Buses:       %d input channel%s, %d output channel%s (main buses)\n", c.inputChannels,
      plural(c.inputChannels), c.outputChannels, plural(c.outputChannels));
  add(text, "64-bit:      %s\n", c.doublePrecision ? "yes" : "no");
  add(text, "Latency:     %u sample%s\n", static_cast<unsigned>(f.latency), plural(f.latency));
  // Printed as the plain number, so a tail with all 32 bits set, VST3's value for an endless one,
  // reads 4294967295 samples.
  add(text, "Tail:        %u sample%s\n", static_cast<unsigned>(f.tail), plural(f.tail));
  add(text, "Parameters:  %d\n", c.parameterCount);
  if (c.parameterCount > 0) {
    add(text, "  %5s  %-10s %-16s %-10s %-9s %s\n", "index", "id", "name", "units", "value",
        "display");
    // A parameter without an ID is shown with 0 in this column, while parameterJson leaves "id"
    // out. A missing display text reads "(no text)", which keeps it apart from an empty one.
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
  // These words are what programs read, and they are kept apart from the longer wording of the
  // lines.
  j["controller"] = f.controller == Vst3Facts::Controller::Component  ? "component"
                    : f.controller == Vst3Facts::Controller::Separate ? "separate"
                                                                      : "none";
  // The conditional needs one type on both sides, hence the explicit Json for the object and for
  // null.
  j["factory"] = f.factory ? Json{{"vendor", f.factory->vendor},
                                  {"url", f.factory->url},
                                  {"email", f.factory->email},
                                  {"flags", f.factory->flags}}
                           : Json();
  j["latency"] = f.latency;
  j["tail"] = f.tail;
  return j;
}

// Takes its facts by value and moves them in, so nothing is shared with vst3Facts. The common
// facts are handed in at each addText call.
class Facts final : public FormatFacts {
 public:
  explicit Facts(Vst3Facts facts) : facts_(std::move(facts)) {}
  void addText(std::string& text, const PluginFacts& common) const override {
    addVst3Text(text, common, facts_);
  }
  Json json() const override { return vst3Json(facts_); }

 private:
  Vst3Facts facts_;
};

std::unique_ptr<FormatFacts> describe(host::Plugin& plugin, PluginFacts& common) {
  // The unchecked cast is right only for a plug-in whose format is Vst3, which infoFacts compares
  // before it calls this.
  return std::make_unique<Facts>(vst3Facts(static_cast<host::vst3::Vst3Plugin&>(plugin), common));
}

}  // namespace

// The format here is what ties the plug-in to describe; infoFacts goes by it alone.
const FormatReport kFormatReport{
    host::PluginFormat::Vst3,
    describe,
    "VST3: also the factory, the class's sub-categories, the controller and each\n"
    "parameter's ID, which hosts store; its index is its place in the controller's\n"
    "list, which --set takes.\n",
};

}  // namespace tarnwick::report::vst3
