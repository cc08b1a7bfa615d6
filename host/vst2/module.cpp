/*
 * Finds the entry point in a loaded module and keeps the two together. Both ways in end in adopt,
 * and the finished object owns the module handle until it is destroyed.
 */
#include "host/vst2/module.h"

#include <cstring>

#include "platform/utf8_paths.h"

namespace tarnwick::host::vst2 {

std::unique_ptr<Vst2Module> Vst2Module::load(const std::string& path, std::string& error) {
  ModuleHandle handle(openModule(path, error));
  if (!handle) return nullptr;
  return adopt(std::move(handle), path, error);
}

std::unique_ptr<Vst2Module> Vst2Module::adopt(ModuleHandle handle, const std::string& path,
                                              std::string& error) {
  // The list ends with a null pointer, and the first name found wins.
  for (const char* const* name = kEntrySymbols; *name; ++name) {
    if (void* symbol = moduleSymbol(handle.get(), *name)) {
      PluginEntry entry;
      static_assert(sizeof entry == sizeof symbol, "function and data pointers differ");
      // Copies the bits, since C++ does not promise a cast from a data pointer to a function
      // pointer.
      std::memcpy(&entry, &symbol, sizeof entry);
      return std::unique_ptr<Vst2Module>(new Vst2Module(handle.release(), entry, *name, path));
    }
  }
  error = "not a VST 2.4 plug-in: " + path + " exports neither VSTPluginMain nor main";
  return nullptr;
}

// The folder is taken from path_, not from path, which has been moved from by then. This relies on
// path_ being declared before directory_.
Vst2Module::Vst2Module(void* handle, PluginEntry entry, const char* entryName, std::string path)
    : handle_(handle),
      entry_(entry),
      entryName_(entryName),
      path_(std::move(path)),
      directory_(platform::directoryOf(path_)) {}

// Instances run code from this module, so they must be gone before it is closed.
Vst2Module::~Vst2Module() { closeModule(handle_); }

}  // namespace tarnwick::host::vst2
