#pragma once
// A VST3 module as a host loads it: from a bundle folder (the module of this
// platform's architecture inside it) or from the module file itself, its
// entry call made after loading and its exit call before unloading, and the
// factory it exports with the classes the factory describes.

#include <cstdint>
#include <memory>
#include <string>

#include "host/module.h"
#include <vector>

#include "travesty/factory.h"

namespace tarnwick::host::vst3 {

// This platform's folder inside a bundle's Contents, e.g. "x86_64-linux".
const char* bundleArchitecture();

// The module of this platform inside the bundle folder at bundle:
// bundle/Contents/<architecture>/<bundle's name without .vst3><module suffix>.
std::string bundleModulePath(const std::string& bundle);

// Whether path is given as a VST3 plug-in by its form alone: a folder (a
// bundle) or a name ending in ".vst3".
bool namesBundleOrVst3File(const std::string& path);

// One class as the factory describes it; the second form's fields are empty
// where the factory offers only the first.
struct ClassInfo {
  v3_tuid id{};
  int32_t cardinality = 0;
  std::string category, name;
  uint32_t flags = 0;
  std::string subCategories, vendor, version, sdkVersion;
};

// A class ID in the interface's text form: 32 hex digits of its four words,
// the same on every platform whatever the byte order in memory.
std::string classIdText(const v3_tuid id);
// The first of those words, e.g. 0xA130640C.
uint32_t classIdFirstWord(const v3_tuid id);

class Vst3Module {
 public:
  // Loads the module of the bundle or file at path. Null, with the reason
  // (naming path) in error, when there is no module for this platform, it
  // will not load, its entry call fails, or it gives no factory.
  static std::unique_ptr<Vst3Module> load(const std::string& path, std::string& error);
  // The same from the module file modulePath, already loaded, which it then
  // owns; path is what the user gave (the bundle or the module).
  static std::unique_ptr<Vst3Module> adopt(ModuleHandle module, const std::string& path,
                                           const std::string& modulePath, std::string& error);

  // Releases the factory, makes the exit call and unloads the module.
  ~Vst3Module();
  Vst3Module(const Vst3Module&) = delete;
  Vst3Module& operator=(const Vst3Module&) = delete;

  const std::string& path() const { return path_; }              // as given
  const std::string& modulePath() const { return modulePath_; }  // the file loaded
  v3_plugin_factory** factory() const { return factory_; }
  void* symbol(const char* name) const;

  // What the factory says of its maker; false if it does not say.
  bool factoryInfo(v3_factory_info& info) const;
  // Every class the factory lists, in its order.
  std::vector<ClassInfo> classes() const;
  // The class a host makes to process audio: the first of category "Audio
  // Module Class". False, with the reason naming the module, if there is none.
  bool audioEffectClass(ClassInfo& found, std::string& error) const;

 private:
  Vst3Module(void* handle, std::string path, std::string modulePath);
  void* handle_;
  std::string path_, modulePath_;
  v3_plugin_factory** factory_ = nullptr;
  bool entered_ = false;
};

}  // namespace tarnwick::host::vst3
