#include "host/module.h"

#include <cerrno>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "platform/utf8_paths.h"

namespace tarnwick::host {
std::unique_ptr<PluginModule> PluginModule::load(const std::string& path, std::string& error) {
  bool isFolder = false;
  if (!platform::pathExists(path, &isFolder)) {
    error = "cannot open plug-in " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (isFolder) {
    error = "cannot open plug-in " + path + ": it is a folder, not a module";
    return nullptr;
  }

#ifdef _WIN32
  // Altered search order, so that libraries beside the plug-in are found first.
  HMODULE handle =
      LoadLibraryExW(platform::widened(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!handle) {
    DWORD code = GetLastError();
    error = "cannot load plug-in " + path + ": ";
    if (code == ERROR_BAD_EXE_FORMAT)
      error += std::string("not a module for this architecture (this is a ") +
               (sizeof(void*) == 8 ? "64" : "32") + "-bit host)";
    else
      error += platform::errorText(code);
    return nullptr;
  }
  const char* names[] = {"VSTPluginMain", "main"};
  for (const char* name : names) {
    if (FARPROC symbol = GetProcAddress(handle, name))
      return std::unique_ptr<PluginModule>(
          new PluginModule(handle, reinterpret_cast<PluginEntry>(reinterpret_cast<void*>(symbol)),
                           name, path));
  }
  FreeLibrary(handle);
#else
  // A bare file name would send dlopen to the library search path; the user
  // means the file in the current folder.
  std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    error = "cannot load plug-in " + path + ": " + (reason ? reason : "unknown reason");
    return nullptr;
  }
  const char* names[] = {"VSTPluginMain", "main"};
  for (const char* name : names) {
    if (void* symbol = dlsym(handle, name)) {
      PluginEntry entry;
      static_assert(sizeof entry == sizeof symbol, "function and data pointers differ");
      std::memcpy(&entry, &symbol, sizeof entry);
      return std::unique_ptr<PluginModule>(new PluginModule(handle, entry, name, path));
    }
  }
  dlclose(handle);
#endif
  error = "not a VST 2.4 plug-in: " + path + " exports neither VSTPluginMain nor main";
  return nullptr;
}

PluginModule::PluginModule(void* handle, PluginEntry entry, const char* entryName, std::string path)
    : handle_(handle),
      entry_(entry),
      entryName_(entryName),
      path_(std::move(path)),
      directory_(platform::directoryOf(path_)) {}

PluginModule::~PluginModule() {
#ifdef _WIN32
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
}

}  // namespace tarnwick::host
