#pragma once
// Finding an LV2 plug-in through lilv, by its URI among those the system's
// LV2 path holds (LV2_PATH honoured as lilv honours it) or as the one plug-in
// of a bundle folder, and what its Turtle data says about it. The world also
// keeps the host's URID map, which every instance made from it shares.

#include <lilv/lilv.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <lv2/urid/urid.h>

namespace tarnwick::host::lv2 {

// Whether path names an LV2 plug-in rather than a module file: a URI (it
// starts with a scheme such as "http:" or "urn:", and no file has that name)
// or a folder that is not a VST3 bundle (a name ending in ".vst3", or a
// Contents folder inside).
bool namesLv2(const std::string& path);

enum class PortKind { Audio, Control, Cv, Atom, Other };

struct PortFacts {
  uint32_t index = 0;
  std::string symbol, name;
  PortKind kind = PortKind::Other;
  bool input = false, output = false;
  bool optional = false;   // lv2:connectionOptional: may be left unconnected
  bool sideChain = false;  // lv2:isSideChain
  // The control range and default as the data gives them; NaN where it gives none.
  float minimum = NAN, maximum = NAN, defaultValue = NAN;
  bool integer = false, toggled = false, enumeration = false, logarithmic = false;
  bool scaledByRate = false;  // lv2:sampleRate: the range is a fraction of the rate
  bool reportsLatency = false;
  uint32_t minimumBufferSize = 0;  // resize-port:minimumSize of an atom port
  std::string unitSymbol;          // units:unit's units:symbol ("dB"); "" where none is given
};

struct PluginFacts {
  std::string uri, name, author, className;
  std::string version;  // lv2:minorVersion and lv2:microVersion as "minor.micro"; "" without them
  std::string bundle;   // folder
  std::string library;  // the module's file
  std::vector<std::string> requiredFeatures, optionalFeatures;
  std::vector<PortFacts> ports;
};

// Every URI an instance maps gets a number of its own for the life of the
// world. Plug-ins may map from any thread, so it takes a lock.
class UridMap {
 public:
  UridMap();
  LV2_URID map(const char* uri);
  const char* unmap(LV2_URID urid);
  LV2_URID_Map* mapFeature() { return &map_; }
  LV2_URID_Unmap* unmapFeature() { return &unmap_; }

 private:
  std::mutex lock_;
  std::map<std::string, LV2_URID> ids_;
  std::vector<const std::string*> uris_;  // by URID - 1
  LV2_URID_Map map_;
  LV2_URID_Unmap unmap_;
};

class Lv2World {
 public:
  // Finds the plug-in a URI or a bundle folder names; null, with the reason
  // naming what was asked for, if there is none (or a bundle holds several:
  // the reason lists their URIs).
  static std::unique_ptr<Lv2World> find(const std::string& uriOrBundle, std::string& error);
  ~Lv2World();
  Lv2World(const Lv2World&) = delete;
  Lv2World& operator=(const Lv2World&) = delete;

  const PluginFacts& facts() const { return facts_; }
  const LilvPlugin* plugin() const { return plugin_; }
  UridMap& urids() { return urids_; }
  // The required features the host does not offer; empty if it can make an instance.
  std::vector<std::string> missingFeatures() const;

 private:
  Lv2World() = default;
  void readFacts();

  LilvWorld* world_ = nullptr;
  const LilvPlugin* plugin_ = nullptr;
  PluginFacts facts_;
  UridMap urids_;
};

// The features an instance is given, by URI; a required feature outside it
// makes the host refuse the plug-in.
const std::vector<std::string>& offeredFeatures();

}  // namespace tarnwick::host::lv2
