#include "host/lv2/world.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/port-props/port-props.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tarnwick::host::lv2 {

namespace fs = std::filesystem;

namespace {

// A URI scheme: a letter, then letters, digits, '+', '-' or '.', then ':'.
// Two characters at least, so that a drive letter is no scheme.
bool startsWithScheme(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  // The cast is needed because isalpha is undefined for a negative char, which a byte of UTF-8
  // text can be.
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The text of a node lilv hands over to the caller, which frees it.
std::string takenText(LilvNode* node) {
  // The text is copied before the node that owns it is freed. A null node gives an empty string,
  // and lilv_node_free accepts null.
  std::string text = node ? lilv_node_as_string(node) : "";
  lilv_node_free(node);
  return text;
}

// Only borrows the node, unlike takenText. A URI that lilv cannot turn into a file path is
// returned as it stands; the parsed path is lilv's allocation, so lilv_free releases it.
std::string filePath(const LilvNode* uri) {
  if (!uri) return {};
  char* path = lilv_file_uri_parse(lilv_node_as_uri(uri), nullptr);
  std::string text = path ? path : lilv_node_as_uri(uri);
  lilv_free(path);
  return text;
}

// In alphabetical order: lilv gives a set in the order of its nodes'
// addresses, which changes with whatever the process allocated before.
std::vector<std::string> uris(LilvNodes* nodes) {
  std::vector<std::string> out;
  LILV_FOREACH(nodes, i, nodes) out.push_back(lilv_node_as_uri(lilv_nodes_get(nodes, i)));
  lilv_nodes_free(nodes);
  std::sort(out.begin(), out.end());
  return out;
}

float floatOf(LilvNode* node) {
  const float value =
      node && (lilv_node_is_float(node) || lilv_node_is_int(node)) ? lilv_node_as_float(node) : NAN;
  lilv_node_free(node);
  return value;
}

// A whole number the plug-in's data gives for the predicate, as text; "" for none.
std::string wholeNumberOf(LilvWorld* world, const LilvPlugin* p, const char* predicate) {
  LilvNode* key = lilv_new_uri(world, predicate);
  LilvNodes* values = lilv_plugin_get_value(p, key);
  lilv_node_free(key);
  const LilvNode* first = values ? lilv_nodes_get_first(values) : nullptr;
  std::string text =
      first && lilv_node_is_int(first) ? std::to_string(lilv_node_as_int(first)) : "";
  lilv_nodes_free(values);
  return text;
}

// The plug-ins of the world whose bundle is the folder with this file URI.
std::vector<const LilvPlugin*> pluginsOfBundle(LilvWorld* world, const std::string& bundleUri) {
  std::vector<const LilvPlugin*> found;
  const LilvPlugins* all = lilv_world_get_all_plugins(world);
  LILV_FOREACH(plugins, i, all) {
    const LilvPlugin* p = lilv_plugins_get(all, i);
    // The URIs are compared as text, so bundleUri must be spelled just as lilv spells it. The
    // pointers collected stay the world's property.
    if (bundleUri == lilv_node_as_uri(lilv_plugin_get_bundle_uri(p))) found.push_back(p);
  }
  return found;
}

// The URIs of the plug-ins a bundle's own manifest lists, read in a world of
// its own that loads nothing else.
std::vector<std::string> pluginUrisOfBundle(const std::string& bundleUri) {
  std::vector<std::string> found;
  LilvWorld* alone = lilv_world_new();
  if (!alone) return found;
  LilvNode* bundle = lilv_new_uri(alone, bundleUri.c_str());
  lilv_world_load_bundle(alone, bundle);
  lilv_node_free(bundle);
  const LilvPlugins* all = lilv_world_get_all_plugins(alone);
  LILV_FOREACH(plugins, i, all)
  found.push_back(lilv_node_as_uri(lilv_plugin_get_uri(lilv_plugins_get(all, i))));
  lilv_world_free(alone);
  return found;
}

// The folder of a file URI, as lilv names a bundle: with a closing slash.
std::string folderUri(const std::string& fileUri) {
  const size_t slash = fileUri.rfind('/');
  return slash == std::string::npos ? std::string() : fileUri.substr(0, slash + 1);
}

// Makes the bundle the one source of its plug-ins' data, whatever else the
// LV2 path holds. lilv keeps the first of two copies of a plug-in of one
// version (the other bundle's statements about it staying in its model, a
// module among them), and lets a copy of a higher version replace the one
// it loaded first: each other bundle that says anything of one of this
// bundle's plug-ins is unloaded, and the bundle loaded again if it was
// replaced.
void loadOver(LilvWorld* world, const std::string& bundleUri) {
  std::vector<std::string> others;
  // Only a bundle: a folder with a manifest, not the one named nor one that
  // holds it or lies in it (unloading a folder unloads every file loaded
  // from inside it).
  auto other = [&](const std::string& folder) {
    if (folder.empty() || bundleUri.rfind(folder, 0) == 0 || folder.rfind(bundleUri, 0) == 0 ||
        std::find(others.begin(), others.end(), folder) != others.end())
      return;
    char* path = lilv_file_uri_parse(folder.c_str(), nullptr);
    std::error_code failed;
    const bool isBundle = path && fs::is_regular_file(fs::path(path) / "manifest.ttl", failed);
    lilv_free(path);
    if (isBundle) others.push_back(folder);
  };
  LilvNode* binaryKey = lilv_new_uri(world, LV2_CORE__binary);
  LilvNode* seeAlsoKey = lilv_new_uri(world, LILV_NS_RDFS "seeAlso");
  const LilvPlugins* all = lilv_world_get_all_plugins(world);
  for (const std::string& uri : pluginUrisOfBundle(bundleUri)) {
    LilvNode* node = lilv_new_uri(world, uri.c_str());
    if (!node) continue;
    if (const LilvPlugin* listed = lilv_plugins_get_by_uri(all, node))
      other(lilv_node_as_uri(lilv_plugin_get_bundle_uri(listed)));
    for (LilvNode* key : {binaryKey, seeAlsoKey}) {
      LilvNodes* files = lilv_world_find_nodes(world, node, key, nullptr);
      LILV_FOREACH(nodes, i, files) {
        const LilvNode* file = lilv_nodes_get(files, i);
        if (lilv_node_is_uri(file)) other(folderUri(lilv_node_as_uri(file)));
      }
      lilv_nodes_free(files);
    }
    lilv_node_free(node);
  }
  lilv_node_free(binaryKey);
  lilv_node_free(seeAlsoKey);
  for (const std::string& folder : others) {
    LilvNode* bundle = lilv_new_uri(world, folder.c_str());
    lilv_world_unload_bundle(world, bundle);
    lilv_node_free(bundle);
  }
  if (pluginsOfBundle(world, bundleUri).empty()) {
    LilvNode* bundle = lilv_new_uri(world, bundleUri.c_str());
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);
  }
}

// lilv makes room for as many ports as the highest index the data gives plus
// one, before it checks that the indices run from 0 without a gap: an index
// far beyond the ports would cost gigabytes (or overflow). "" when every port's
// index lies among the ports, else why not.
std::string portIndexProblem(LilvWorld* world, const LilvPlugin* p) {
  LilvNode* portKey = lilv_new_uri(world, LV2_CORE__port);
  LilvNode* indexKey = lilv_new_uri(world, LV2_CORE__index);
  LilvNodes* ports = lilv_plugin_get_value(p, portKey);  // loads the plug-in's data
  const unsigned count = ports ? lilv_nodes_size(ports) : 0;
  std::string problem;
  LILV_FOREACH(nodes, i, ports) {
    LilvNodes* indices = lilv_world_find_nodes(world, lilv_nodes_get(ports, i), indexKey, nullptr);
    LILV_FOREACH(nodes, j, indices) {
      const LilvNode* index = lilv_nodes_get(indices, j);
      const std::string text = lilv_node_as_string(index);
      char* end = nullptr;
      const long long value = std::strtoll(text.c_str(), &end, 10);
      if (problem.empty() && (text.empty() || *end != '\0' || value < 0 || value >= count))
        problem = "the LV2 plug-in " + std::string(lilv_node_as_uri(lilv_plugin_get_uri(p))) +
                  "'s data gives port index " + text + " to one of its " + std::to_string(count) +
                  " ports (indices go from 0 to one less than the ports)";
    }
    lilv_nodes_free(indices);
  }
  lilv_nodes_free(ports);
  lilv_node_free(portKey);
  lilv_node_free(indexKey);
  return problem;
}

}  // namespace

bool namesLv2(const std::string& path) {
  std::error_code ignored;
  // A file is a module, whatever its name looks like.
  if (fs::is_regular_file(path, ignored)) return false;
  if (startsWithScheme(path)) return true;
  if (!fs::is_directory(path, ignored)) return false;
  // Trailing slashes go first, so that "Synth.vst3/" is still seen to end in ".vst3"; a lone "/"
  // is kept. The length test below keeps size() - 5 from wrapping round for a short name.
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".vst3") == 0) return false;
  return !fs::is_directory(fs::path(path) / "Contents", ignored);
}

const std::vector<std::string>& offeredFeatures() {
  static const std::vector<std::string> offered = {
      LV2_URID__map,
      LV2_URID__unmap,
      LV2_OPTIONS__options,
      LV2_BUF_SIZE__boundedBlockLength,
      LV2_LOG__log,
      // The host never processes in place, so a plug-in that cannot is served.
      LV2_CORE__inPlaceBroken,
  };
  return offered;
}

UridMap::UridMap() {
  map_.handle = this;
  map_.map = [](LV2_URID_Map_Handle h, const char* uri) {
    return static_cast<UridMap*>(h)->map(uri);
  };
  unmap_.handle = this;
  unmap_.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID urid) {
    return static_cast<UridMap*>(h)->unmap(urid);
  };
}

LV2_URID UridMap::map(const char* uri) {
  if (!uri) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  // Numbers start at 1, because LV2 keeps 0 for no URID: mapping a, b and a again gives 1, 2 and
  // 1. For a URI already known, try_emplace leaves its number alone and the new one is dropped.
  auto [at, added] = ids_.try_emplace(uri, static_cast<LV2_URID>(uris_.size() + 1));
  // The key's address can be kept because std::map never moves its entries, and none is erased.
  if (added) uris_.push_back(&at->first);
  return at->second;
}

// The lock covers reads too, since a map call on another thread may reallocate uris_. The text
// returned stays valid after the lock is released, for as long as the map exists.
const char* UridMap::unmap(LV2_URID urid) {
  std::lock_guard<std::mutex> hold(lock_);
  return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1]->c_str() : nullptr;
}

std::unique_ptr<Lv2World> Lv2World::find(const std::string& uriOrBundle, std::string& error) {
  std::unique_ptr<Lv2World> w(new Lv2World);
  w->world_ = lilv_world_new();
  if (!w->world_) {
    error = "cannot start lilv to look for " + uriOrBundle;
    return nullptr;
  }
  if (startsWithScheme(uriOrBundle)) {
    lilv_world_load_all(w->world_);
    LilvNode* uri = lilv_new_uri(w->world_, uriOrBundle.c_str());
    w->plugin_ =
        uri ? lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w->world_), uri) : nullptr;
    lilv_node_free(uri);
    if (!w->plugin_) {
      const char* path = std::getenv("LV2_PATH");
      error = "no LV2 plug-in " + uriOrBundle + " is installed (searched " +
              (path ? "LV2_PATH=" + std::string(path) : std::string("the default LV2 path")) + ")";
      return nullptr;
    }
  } else {
    std::error_code failed;
    const fs::path folder = fs::canonical(uriOrBundle, failed);
    if (failed || !fs::exists(folder / "manifest.ttl")) {
      error = "no LV2 plug-in in " + uriOrBundle +
              ": the folder holds no manifest.ttl (an LV2 bundle's list "
              "of what it holds)";
      return nullptr;
    }
    if (!fs::is_regular_file(folder / "manifest.ttl", failed)) {
      error = "no LV2 plug-in in " + uriOrBundle + ": its manifest.ttl is not a regular file";
      return nullptr;
    }
    // lilv names a bundle by its folder's file URI, with a closing slash.
    const std::string bundleUri =
        takenText(lilv_new_file_uri(w->world_, nullptr, (folder.string() + "/").c_str()));
    // The bundle first, so that lilv takes its plug-ins over an installed
    // copy of the same version (and says so); see loadOver for the rest.
    LilvNode* bundle = lilv_new_uri(w->world_, bundleUri.c_str());
    lilv_world_load_bundle(w->world_, bundle);
    lilv_node_free(bundle);
    lilv_world_load_all(w->world_);
    loadOver(w->world_, bundleUri);
    std::vector<const LilvPlugin*> found = pluginsOfBundle(w->world_, bundleUri);
    if (found.empty()) {
      error = "no LV2 plug-in in " + uriOrBundle + ": its manifest.ttl describes none";
      return nullptr;
    }
    if (found.size() > 1) {
      error = "the LV2 bundle " + uriOrBundle + " holds " + std::to_string(found.size()) +
              " plug-ins; give the URI of one:";
      constexpr size_t kListed = 10;
      for (size_t i = 0; i < found.size() && i < kListed; ++i)
        error += std::string("\n  ") + lilv_node_as_uri(lilv_plugin_get_uri(found[i]));
      if (found.size() > kListed)
        error += "\n  and " + std::to_string(found.size() - kListed) + " more";
      return nullptr;
    }
    w->plugin_ = found[0];
  }
  error = portIndexProblem(w->world_, w->plugin_);
  if (!error.empty()) return nullptr;
  w->readFacts();
  return w;
}

// plugin_ and the other pointers lilv lent are dead after this, so an instance made from them must
// already be gone. The strings in facts_ are copies.
Lv2World::~Lv2World() { lilv_world_free(world_); }

void Lv2World::readFacts() {
  const LilvPlugin* p = plugin_;
  PluginFacts& f = facts_;
  f.uri = lilv_node_as_uri(lilv_plugin_get_uri(p));
  f.name = takenText(lilv_plugin_get_name(p));
  f.author = takenText(lilv_plugin_get_author_name(p));
  const std::string minor = wholeNumberOf(world_, p, LV2_CORE__minorVersion);
  const std::string micro = wholeNumberOf(world_, p, LV2_CORE__microVersion);
  if (!minor.empty() && !micro.empty()) f.version = minor + "." + micro;
  const LilvPluginClass* c = lilv_plugin_get_class(p);
  // lilv takes any type the data gives that some loaded schema relates to
  // lv2:Plugin for the class, even one outside LV2's own classes (a
  // doap:Project, labelled in whatever language); only LV2's classes count.
  const std::string classUri = c ? lilv_node_as_uri(lilv_plugin_class_get_uri(c)) : "";
  f.className = classUri.rfind(LV2_CORE_PREFIX, 0) == 0
                    ? lilv_node_as_string(lilv_plugin_class_get_label(c))
                    : "Plugin";
  f.bundle = filePath(lilv_plugin_get_bundle_uri(p));
  f.library = filePath(lilv_plugin_get_library_uri(p));
  f.requiredFeatures = uris(lilv_plugin_get_required_features(p));
  f.optionalFeatures = uris(lilv_plugin_get_optional_features(p));

  auto node = [&](const char* uri) { return lilv_new_uri(world_, uri); };
  struct Nodes {
    LilvNode *audio, *control, *cv, *atom, *input, *output, *optional, *sideChain, *integer,
        *toggled, *enumeration, *logarithmic, *sampleRate, *latency, *minimumSize, *unit,
        *unitSymbol;
  } n = {node(LV2_CORE__AudioPort),
         node(LV2_CORE__ControlPort),
         node(LV2_CORE__CVPort),
         node(LV2_ATOM__AtomPort),
         node(LV2_CORE__InputPort),
         node(LV2_CORE__OutputPort),
         node(LV2_CORE__connectionOptional),
         node(LV2_CORE_PREFIX "isSideChain"),
         node(LV2_CORE__integer),
         node(LV2_CORE__toggled),
         node(LV2_CORE__enumeration),
         node(LV2_PORT_PROPS__logarithmic),
         node(LV2_CORE__sampleRate),
         node(LV2_CORE__reportsLatency),
         node(LV2_RESIZE_PORT__minimumSize),
         node(LV2_UNITS__unit),
         node(LV2_UNITS__symbol)};
  const uint32_t count = lilv_plugin_get_num_ports(p);
  for (uint32_t i = 0; i < count; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
    PortFacts q;
    q.index = i;
    q.symbol = lilv_node_as_string(lilv_port_get_symbol(p, port));
    q.name = takenText(lilv_port_get_name(p, port));
    q.kind = lilv_port_is_a(p, port, n.audio)     ? PortKind::Audio
             : lilv_port_is_a(p, port, n.control) ? PortKind::Control
             : lilv_port_is_a(p, port, n.cv)      ? PortKind::Cv
             : lilv_port_is_a(p, port, n.atom)    ? PortKind::Atom
                                                  : PortKind::Other;
    q.input = lilv_port_is_a(p, port, n.input);
    q.output = lilv_port_is_a(p, port, n.output);
    q.optional = lilv_port_has_property(p, port, n.optional);
    q.sideChain = lilv_port_has_property(p, port, n.sideChain);
    q.integer = lilv_port_has_property(p, port, n.integer);
    q.toggled = lilv_port_has_property(p, port, n.toggled);
    q.enumeration = lilv_port_has_property(p, port, n.enumeration);
    q.logarithmic = lilv_port_has_property(p, port, n.logarithmic);
    q.scaledByRate = lilv_port_has_property(p, port, n.sampleRate);
    q.reportsLatency = lilv_port_has_property(p, port, n.latency);
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(p, port, &def, &min, &max);
    q.defaultValue = floatOf(def);
    q.minimum = floatOf(min);
    q.maximum = floatOf(max);
    if (LilvNodes* sizes = lilv_port_get_value(p, port, n.minimumSize)) {
      const LilvNode* size = lilv_nodes_get_first(sizes);
      if (size && lilv_node_is_int(size) && lilv_node_as_int(size) > 0)
        q.minimumBufferSize = static_cast<uint32_t>(lilv_node_as_int(size));
      lilv_nodes_free(sizes);
    }
    // The unit's symbol where the data lilv has loaded gives one: the
    // plug-in's own unit, or one of the units schema where that is loaded.
    if (LilvNodes* units = lilv_port_get_value(p, port, n.unit)) {
      if (const LilvNode* unit = lilv_nodes_get_first(units)) {
        if (LilvNode* symbol = lilv_world_get(world_, unit, n.unitSymbol, nullptr)) {
          if (lilv_node_is_string(symbol)) q.unitSymbol = lilv_node_as_string(symbol);
          lilv_node_free(symbol);
        }
      }
      lilv_nodes_free(units);
    }
    f.ports.push_back(std::move(q));
  }
  for (LilvNode* each : {n.audio, n.control, n.cv, n.atom, n.input, n.output, n.optional,
                         n.sideChain, n.integer, n.toggled, n.enumeration, n.logarithmic,
                         n.sampleRate, n.latency, n.minimumSize, n.unit, n.unitSymbol})
    lilv_node_free(each);
}

std::vector<std::string> Lv2World::missingFeatures() const {
  std::vector<std::string> missing;
  // Optional features are not checked, since a plug-in must work without them.
  for (const std::string& f : facts_.requiredFeatures)
    if (std::find(offeredFeatures().begin(), offeredFeatures().end(), f) == offeredFeatures().end())
      missing.push_back(f);
  return missing;
}

}  // namespace tarnwick::host::lv2
