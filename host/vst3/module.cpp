/*
 * Turns a path into a loaded VST3 module and reads what its factory lists. Loading settles which
 * file to open, a bundle folder being mapped to the module inside it, then passes the open handle
 * on to the step that makes the entry call and fetches the factory. The object owns the handle
 * from the start of that step and records how far it got, so a load that fails halfway is undone
 * by the same destructor as a finished one. The class queries go through the factory and so need a
 * module whose loading succeeded.
 */
#include "host/vst3/module.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/module.h"
#include "host/vst3/host_objects.h"
#include "platform/utf8_paths.h"
#include "vst3/v3_additions.h"

namespace tarnwick::host::vst3 {

namespace {

#if defined(_WIN32)
constexpr char kSeparator = '\\';
// Here the module inside a bundle ends like the bundle itself: Gain.vst3 holds a file Gain.vst3.
constexpr const char* kModuleSuffix = ".vst3";
#else
constexpr char kSeparator = '/';
constexpr const char* kModuleSuffix = ".so";
#endif

// Folds only text to lower case, so end must be given in lower case or its capitals never match.
// Bytes outside A to Z are compared as they are.
bool endsWith(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    const char a = text[text.size() - end.size() + i];
    if ((a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) != end[i]) return false;
  }
  return true;
}

// Stops at one character, so the root "/" stays a path instead of becoming empty.
std::string withoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

// The bundle's name without its folders and its ".vst3".
std::string bundleStem(const std::string& bundle) {
  const size_t slash = bundle.find_last_of("/\\");
  std::string name = slash == std::string::npos ? bundle : bundle.substr(slash + 1);
  if (endsWith(name, ".vst3")) name.resize(name.size() - 5);
  return name;
}

// Copies the pointer's bytes, as standard C++ does not promise a cast from a data pointer to a
// function pointer. A symbol that is not there comes out as a null function, which a caller must
// test before calling.
template <typename Function>
Function symbolAs(void* handle, const char* name) {
  void* symbol = moduleSymbol(handle, name);
  Function function = nullptr;
  static_assert(sizeof function == sizeof symbol, "function and data pointers differ");
  std::memcpy(&function, &symbol, sizeof function);
  return function;
}

}  // namespace

const char* bundleArchitecture() {
#if defined(_WIN32) && defined(_WIN64)
  return "x86_64-win";
#elif defined(_WIN32)
  return "x86-win";
#elif defined(__x86_64__)
  return "x86_64-linux";
#elif defined(__i386__)
  return "i386-linux";
#elif defined(__aarch64__)
  return "aarch64-linux";
#else
  return "unknown-linux";
#endif
}

// On 64-bit x86 Linux "/p/Gain.vst3/" gives "/p/Gain.vst3/Contents/x86_64-linux/Gain.so". The
// trailing separator must go first, or bundleStem would find an empty name after it.
std::string bundleModulePath(const std::string& bundle) {
  const std::string path = withoutTrailingSeparators(bundle);
  return path + kSeparator + "Contents" + kSeparator + bundleArchitecture() + kSeparator +
         bundleStem(path) + kModuleSuffix;
}

// A folder counts whatever its name, while a ".vst3" name counts even if nothing exists there.
bool namesBundleOrVst3File(const std::string& path) {
  bool isFolder = false;
  if (platform::pathExists(path, &isFolder) && isFolder) return true;
  return endsWith(withoutTrailingSeparators(path), ".vst3");
}

std::string classIdText(const v3_tuid id) {
  // Room for 32 digits and the terminator. Each word's terminator lands on the next word's first
  // digit and is overwritten by it.
  char text[33];
  for (int word = 0; word < 4; ++word) {
    uint32_t value = 0;
#if defined(_WIN32)
    // COM's byte order: the first word, then two 16-bit halves, little-endian;
    // the last two words as bytes.
    const auto* b = reinterpret_cast<const uint8_t*>(id);
    // The bytes 0C 64 30 A1 in memory give the first word A130640C. In the second word, bytes 4
    // and 5 form the upper half and 6 and 7 the lower.
    if (word == 0)
      value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    else if (word == 1)
      value = (uint32_t(b[4]) | uint32_t(b[5]) << 8) << 16 | (uint32_t(b[6]) | uint32_t(b[7]) << 8);
    else
      value = uint32_t(b[word * 4]) << 24 | uint32_t(b[word * 4 + 1]) << 16 |
              uint32_t(b[word * 4 + 2]) << 8 | b[word * 4 + 3];
#else
    // Here all four words are stored high byte first: A1 30 64 0C gives A130640C.
    const auto* b = reinterpret_cast<const uint8_t*>(id) + word * 4;
    value = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
#endif
    std::snprintf(text + word * 8, 9, "%08X", static_cast<unsigned>(value));
  }
  return std::string(text, 32);
}

uint32_t classIdFirstWord(const v3_tuid id) {
  return static_cast<uint32_t>(std::strtoul(classIdText(id).substr(0, 8).c_str(), nullptr, 16));
}

std::unique_ptr<Vst3Module> Vst3Module::load(const std::string& given, std::string& error) {
  const std::string path = withoutTrailingSeparators(given);
  std::string modulePath = path;
  bool isFolder = false;
  if (!platform::pathExists(path, &isFolder)) {
    error = "cannot open plug-in " + given + ": " + std::strerror(errno);
    return nullptr;
  }
  if (isFolder) {
    // Looking for the file before opening it lets the error name the architecture and the expected
    // path.
    modulePath = bundleModulePath(path);
    if (!platform::pathExists(modulePath)) {
      error = "cannot open plug-in " + given + ": the bundle holds no module for this platform (" +
              bundleArchitecture() + "), which would be " + modulePath;
      return nullptr;
    }
  }
  ModuleHandle loaded(openModule(modulePath, error));
  if (!loaded) return nullptr;
  return adopt(std::move(loaded), given, modulePath, error);
}

std::unique_ptr<Vst3Module> Vst3Module::adopt(ModuleHandle loaded, const std::string& given,
                                              const std::string& modulePath, std::string& error) {
  void* handle = loaded.get();
  // From here the module owns the handle, so each early return below closes it through the
  // destructor. The local handle is only borrowed.
  std::unique_ptr<Vst3Module> module(new Vst3Module(loaded.release(), given, modulePath));

  // Tested before the entry call, so that a library without a factory function never has its entry
  // run.
  if (!moduleSymbol(handle, V3_GET_PLUGIN_FACTORY_NAME)) {
    error = "not a VST3 plug-in: " + modulePath + " exports no " V3_GET_PLUGIN_FACTORY_NAME;
    return nullptr;
  }
  // The entry call is optional for old modules; one that is there must succeed.
  if (auto entry = symbolAs<v3_module_entry_proc>(handle, V3_MODULE_ENTRY_NAME)) {
#if defined(_WIN32)
    const bool entered = entry();
#else
    const bool entered = entry(handle);
#endif
    if (!entered) {
      error = "cannot load plug-in " + given + ": its " V3_MODULE_ENTRY_NAME " call failed";
      return nullptr;
    }
    // Set only after a successful entry call, so the destructor makes no exit call when the entry
    // was absent or failed.
    module->entered_ = true;
  }
  auto getFactory = symbolAs<v3_get_plugin_factory_proc>(handle, V3_GET_PLUGIN_FACTORY_NAME);
  // Asked for only after the entry call, in which the module may set up what its factory relies
  // on.
  module->factory_ = getFactory();
  if (!module->factory_) {
    error = "cannot load plug-in " + given + ": its " V3_GET_PLUGIN_FACTORY_NAME " gave no factory";
    return nullptr;
  }
  return module;
}

Vst3Module::Vst3Module(void* handle, std::string path, std::string modulePath)
    : handle_(handle), path_(std::move(path)), modulePath_(std::move(modulePath)) {}

Vst3Module::~Vst3Module() {
  // The factory's code lies in the module, so its reference must be given up before the exit call
  // and the unloading.
  if (factory_) v3_cpp_obj_unref(factory_);
  if (entered_)
    if (auto exit = symbolAs<v3_module_exit_proc>(handle_, V3_MODULE_EXIT_NAME)) exit();
  closeModule(handle_);
}

void* Vst3Module::symbol(const char* name) const { return moduleSymbol(handle_, name); }

bool Vst3Module::factoryInfo(v3_factory_info& info) const {
  std::memset(&info, 0, sizeof info);
  return v3_cpp_obj(factory_)->get_factory_info(factory_, &info) == V3_OK;
}

std::vector<ClassInfo> Vst3Module::classes() const {
  std::vector<ClassInfo> list;
  v3_plugin_factory_2** factory2 = nullptr;
  // Success brings a reference, released at the end of the function. On failure the pointer is
  // reset, as the tests below go by it alone.
  if (v3_cpp_obj_query_interface(factory_, v3_plugin_factory_2_iid, &factory2) != V3_OK)
    factory2 = nullptr;
  const int32_t count = v3_cpp_obj(factory_)->num_classes(factory_);
  // A factory announcing an absurd number of classes is read as far as is useful.
  for (int32_t i = 0; i < count && i < 1024; ++i) {
    ClassInfo c;
    v3_class_info_2 info2;
    std::memset(&info2, 0, sizeof info2);
    // The fallback is chosen class by class, so one failed answer from the second form costs only
    // that class its extra fields.
    if (factory2 && v3_cpp_obj(factory2)->get_class_info_2(factory2, i, &info2) == V3_OK) {
      std::memcpy(c.id, info2.class_id, sizeof c.id);
      c.cardinality = info2.cardinality;
      c.category = fieldText(info2.category, sizeof info2.category);
      c.name = fieldText(info2.name, sizeof info2.name);
      c.flags = info2.class_flags;
      c.subCategories = fieldText(info2.sub_categories, sizeof info2.sub_categories);
      c.vendor = fieldText(info2.vendor, sizeof info2.vendor);
      c.version = fieldText(info2.version, sizeof info2.version);
      c.sdkVersion = fieldText(info2.sdk_version, sizeof info2.sdk_version);
    } else {
      v3_class_info info;
      std::memset(&info, 0, sizeof info);
      // A class neither form describes is left out, so a position in the list need not be the
      // factory's index.
      if (v3_cpp_obj(factory_)->get_class_info(factory_, i, &info) != V3_OK) continue;
      std::memcpy(c.id, info.class_id, sizeof c.id);
      c.cardinality = info.cardinality;
      c.category = fieldText(info.category, sizeof info.category);
      c.name = fieldText(info.name, sizeof info.name);
    }
    list.push_back(std::move(c));
  }
  if (factory2) v3_cpp_obj_unref(factory2);
  return list;
}

// On failure found is left as it was, and the error names the classes that were listed, each with
// its category.
bool Vst3Module::audioEffectClass(ClassInfo& found, std::string& error) const {
  const std::vector<ClassInfo> list = classes();
  for (const ClassInfo& c : list) {
    if (c.category == V3_CATEGORY_AUDIO_EFFECT) {
      found = c;
      return true;
    }
  }
  std::string listed;
  for (const ClassInfo& c : list)
    listed += (listed.empty() ? "" : ", ") + c.name + " (" + c.category + ")";
  error = "no audio effect in " + path_ + ": its factory lists no class of category \"" +
          V3_CATEGORY_AUDIO_EFFECT + "\"" +
          (list.empty() ? std::string(" (it lists no class at all)") : "; it lists " + listed);
  return false;
}

}  // namespace tarnwick::host::vst3
