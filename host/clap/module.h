#pragma once
// A CLAP plug-in file loaded as hosts load it: the module, its clap_entry
// (a data symbol) checked for a version this host can use, the entry
// initialised with the file's path and, when the module goes, deinitialised;
// the plug-in factory and the descriptors it lists.

#include <cstdint>
#include <memory>
#include <string>

#include "host/module.h"
#include <vector>

#include "clap/entry.h"
#include "clap/plugin-factory.h"

namespace tarnwick::host::clap {

// A plug-in's descriptor, copied out of the module.
struct Descriptor {
  clap_version_t clapVersion{};
  std::string id, name, vendor, url, manualUrl, supportUrl, version, description;
  std::vector<std::string> features;
};

// A CLAP version as text, e.g. "1.1.1".
std::string versionText(const clap_version_t& version);

class ClapModule {
 public:
  // Loads the file at path (UTF-8) and initialises its entry. Null, with the
  // reason naming path, if it does not load, exports no clap_entry, the
  // entry's version is not one this host can use, its init fails or it gives
  // no plug-in factory.
  static std::unique_ptr<ClapModule> load(const std::string& path, std::string& error);
  // The same from a module already loaded from path, which it then owns.
  static std::unique_ptr<ClapModule> adopt(ModuleHandle handle, const std::string& path,
                                           std::string& error);
  ~ClapModule();
  ClapModule(const ClapModule&) = delete;
  ClapModule& operator=(const ClapModule&) = delete;

  const std::string& path() const { return path_; }
  const clap_plugin_entry_t& entry() const { return *entry_; }
  const clap_plugin_factory_t* factory() const { return factory_; }

  uint32_t pluginCount() const;
  // The descriptor at index; false, with the reason, if the factory gives
  // none there or one without an ID or name.
  bool descriptor(uint32_t index, Descriptor& descriptor, std::string& error) const;
  // The first plug-in the factory lists; false, with the reason, if it
  // lists none.
  bool firstPlugin(Descriptor& descriptor, std::string& error) const;

 private:
  ClapModule(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}

  void* handle_;
  std::string path_;
  const clap_plugin_entry_t* entry_ = nullptr;
  const clap_plugin_factory_t* factory_ = nullptr;
  bool initialised_ = false;
};

// Whether the module file at path exports clap_entry (false if it does not load).
bool exportsClapEntry(const std::string& path);
// Whether path names a ".clap" file.
bool namesClapFile(const std::string& path);

}  // namespace tarnwick::host::clap
