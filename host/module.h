#pragma once
// A plug-in module loaded from a path, and the entry point it exports.

#include <memory>
#include <string>

#include "vst2/aeffect.h"

namespace tarnwick::host {

using PluginEntry = vst::AEffect*(VSTCALLBACK*)(vst::audioMasterCallback audioMaster);

class PluginModule {
 public:
  // Loads the module and finds its entry point, exported as VSTPluginMain or, by
  // older plug-ins, as main. Returns null and says why in error when either fails.
  static std::unique_ptr<PluginModule> load(const std::string& path, std::string& error);

  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  PluginEntry entry() const { return entry_; }
  const char* entryName() const { return entryName_; }
  const std::string& path() const { return path_; }
  // The folder the module lies in, which plug-ins may ask the host for.
  const std::string& directory() const { return directory_; }

 private:
  PluginModule(void* handle, PluginEntry entry, const char* entryName, std::string path);

  void* handle_;
  PluginEntry entry_;
  const char* entryName_;
  std::string path_;
  std::string directory_;
};

// Any module, loaded by path with the same checks and messages as a plug-in:
// its handle, or null with the reason in error. moduleSymbol finds what it
// exports (null when it exports no such name); closeModule unloads it.
void* openModule(const std::string& path, std::string& error);
// Whether path can be loaded as a module at all: an existing regular file,
// not a folder, FIFO or device (which loading would wait on for ever). False,
// with the reason naming path, when it cannot; openModule checks it first.
bool isModuleFile(const std::string& path, std::string& error);
void* moduleSymbol(void* module, const char* name);
void closeModule(void* module);

}  // namespace tarnwick::host
