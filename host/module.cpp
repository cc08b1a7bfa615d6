#include "host/module.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

#include "platform/utf8_paths.h"

namespace tarnwick::host {

bool isModuleFile(const std::string& path, std::string& error) {
  bool isFolder = false;
  if (!platform::pathExists(path, &isFolder)) {
    error = "cannot open plug-in " + path + ": " + std::strerror(errno);
    return false;
  }
  if (isFolder) {
    error = "cannot open plug-in " + path + ": it is a folder, not a module";
    return false;
  }
#ifndef _WIN32
  // Opening a FIFO or a device waits for a writer, or reads for ever: only a
  // regular file (or a link to one) can be a module.
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    error = "cannot open plug-in " + path + ": it is not a regular file";
    return false;
  }
#endif
  return true;
}

void* openModule(const std::string& path, std::string& error) {
  if (!isModuleFile(path, error)) return nullptr;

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
  return reinterpret_cast<void*>(handle);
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
  return handle;
#endif
}

void* moduleSymbol(void* module, const char* name) {
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
  return dlsym(module, name);
#endif
}

void closeModule(void* module) {
#ifdef _WIN32
  FreeLibrary(static_cast<HMODULE>(module));
#else
  dlclose(module);
#endif
}

}  // namespace tarnwick::host
