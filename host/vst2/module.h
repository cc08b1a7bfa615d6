#pragma once
// A VST 2.4 module loaded from a path, and the entry point it exports.

#include <memory>
#include <string>

#include "host/module.h"
#include "vst2/aeffect.h"

namespace tarnwick::host::vst2 {

using PluginEntry = vst::AEffect*(VSTCALLBACK*)(vst::audioMasterCallback audioMaster);

class Vst2Module {
 public:
  // Loads the module and finds its entry point, exported as VSTPluginMain or, by
  // older plug-ins, as main. Returns null and says why in error when either fails.
  static std::unique_ptr<Vst2Module> load(const std::string& path, std::string& error);
  // The same from a module already loaded from path, which it then owns.
  static std::unique_ptr<Vst2Module> adopt(ModuleHandle handle, const std::string& path,
                                           std::string& error);

  ~Vst2Module();
  Vst2Module(const Vst2Module&) = delete;
  Vst2Module& operator=(const Vst2Module&) = delete;

  PluginEntry entry() const { return entry_; }
  const char* entryName() const { return entryName_; }
  const std::string& path() const { return path_; }
  // The folder the module lies in, which plug-ins may ask the host for.
  const std::string& directory() const { return directory_; }

 private:
  Vst2Module(void* handle, PluginEntry entry, const char* entryName, std::string path);

  void* handle_;
  PluginEntry entry_;
  const char* entryName_;
  std::string path_;
  std::string directory_;
};

// The names a VST 2.4 module exports its entry point under, the usual first:
// older plug-ins export it as main.
inline constexpr const char* kEntrySymbols[] = {"VSTPluginMain", "main", nullptr};

}  // namespace tarnwick::host::vst2
