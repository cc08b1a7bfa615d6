/*
 * Loads a CLAP file, checks and initialises its clap_entry, and fetches the plug-in factory, from
 * which descriptors are then copied out. load opens the file and hands it to adopt, which does the
 * checks in the order the interface needs: version, functions, init, factory. A ClapModule that
 * reaches the caller therefore has a usable entry and factory, and the other methods use them
 * untested. The destructor undoes the steps that were taken.
 */
#include "host/clap/module.h"

#include <filesystem>
#include <system_error>

#include "host/module.h"

namespace tarnwick::host::clap {

namespace {

// Building a std::string from a null pointer is undefined, and a descriptor's optional fields may
// be null.
std::string text(const char* s) { return s ? s : ""; }

}  // namespace

std::string versionText(const clap_version_t& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.revision);
}

// The comparison is case-sensitive, and something must precede the suffix: "a.clap" passes,
// ".clap" alone does not.
bool namesClapFile(const std::string& path) {
  const std::string suffix = ".clap";
  return path.size() > suffix.size() &&
         path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Looks the symbol up without calling the entry's init, so no deinit is due before closing.
bool exportsClapEntry(const std::string& path) {
  std::string ignored;
  void* module = openModule(path, ignored);
  if (!module) return false;
  const bool exports = moduleSymbol(module, "clap_entry") != nullptr;
  closeModule(module);
  return exports;
}

std::unique_ptr<ClapModule> ClapModule::load(const std::string& path, std::string& error) {
  ModuleHandle handle(openModule(path, error));
  if (!handle) return nullptr;
  return adopt(std::move(handle), path, error);
}

// Ownership passes to the new module on the first line, so each early return below also closes the
// file.
std::unique_ptr<ClapModule> ClapModule::adopt(ModuleHandle handle, const std::string& path,
                                              std::string& error) {
  std::unique_ptr<ClapModule> module(new ClapModule(handle.release(), path));
  module->entry_ =
      static_cast<const clap_plugin_entry_t*>(moduleSymbol(module->handle_, "clap_entry"));
  const clap_plugin_entry_t* entry = module->entry_;
  if (!entry) {
    error = "not a CLAP plug-in: " + path + " exports no clap_entry";
    return nullptr;
  }
  // Checked before any function of the entry is called, since an incompatible version may lay the
  // struct out differently.
  if (!clap_version_is_compatible(entry->clap_version)) {
    error = "cannot load plug-in " + path + ": its entry is of CLAP version " +
            versionText(entry->clap_version) + ", which this host (CLAP " +
            versionText(CLAP_VERSION) + ") cannot use";
    return nullptr;
  }
  if (!entry->init || !entry->deinit || !entry->get_factory) {
    error = "cannot load plug-in " + path + ": its clap_entry lacks init, deinit or get_factory";
    return nullptr;
  }
  // The entry is told the file it came from as a full path, as hosts give
  // it, so that what it finds beside itself does not depend on the folder
  // the tool runs in.
  std::error_code failed;
  const std::filesystem::path full =
      std::filesystem::absolute(std::filesystem::u8path(path), failed);
  // If no absolute path can be formed, the entry gets the path as the caller gave it.
  const std::string given = failed ? path : full.lexically_normal().u8string();
  if (!entry->init(given.c_str())) {
    error = "cannot load plug-in " + path + ": its entry's init failed";
    return nullptr;
  }
  // Set only after init succeeded, so the destructor does not call deinit for a failed init. It
  // comes before the factory checks because their failures do owe a deinit.
  module->initialised_ = true;
  module->factory_ =
      static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  const clap_plugin_factory_t* factory = module->factory_;
  if (!factory || !factory->get_plugin_count || !factory->get_plugin_descriptor ||
      !factory->create_plugin) {
    error = "cannot load plug-in " + path + ": its entry gives no plug-in factory (" +
            std::string(CLAP_PLUGIN_FACTORY_ID) + ")";
    return nullptr;
  }
  return module;
}

// deinit is code inside the module, so it must run before the module is closed.
ClapModule::~ClapModule() {
  if (initialised_) entry_->deinit();
  closeModule(handle_);
}

uint32_t ClapModule::pluginCount() const { return factory_->get_plugin_count(factory_); }

// All strings are copied, so d stays valid after the module is gone. d is untouched when the
// result is false.
bool ClapModule::descriptor(uint32_t index, Descriptor& d, std::string& error) const {
  const clap_plugin_descriptor_t* raw = factory_->get_plugin_descriptor(factory_, index);
  if (!raw || !raw->id || !raw->name) {
    error = path_ + ": the factory gives no descriptor with an ID and a name for plug-in " +
            std::to_string(index);
    return false;
  }
  d.clapVersion = raw->clap_version;
  d.id = raw->id;
  d.name = raw->name;
  d.vendor = text(raw->vendor);
  d.url = text(raw->url);
  d.manualUrl = text(raw->manual_url);
  d.supportUrl = text(raw->support_url);
  d.version = text(raw->version);
  d.description = text(raw->description);
  // d may be reused from an earlier call, and the loop below only appends.
  d.features.clear();
  // The list ends at a null; a bound keeps a list without one from running on.
  constexpr int kMostFeatures = 256;
  if (raw->features)
    for (int i = 0; i < kMostFeatures && raw->features[i]; ++i)
      d.features.emplace_back(raw->features[i]);
  return true;
}

bool ClapModule::firstPlugin(Descriptor& d, std::string& error) const {
  if (pluginCount() == 0) {
    error = "no plug-in in " + path_ + ": its factory lists none";
    return false;
  }
  return descriptor(0, d, error);
}

}  // namespace tarnwick::host::clap
