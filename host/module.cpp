#include "host/module.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace tarnwick::host {
namespace {

bool isPathSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

#ifdef _WIN32
std::string windowsErrorText(DWORD code) {
  char* text = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = length > 0 && text ? std::string(text, length) : std::string();
  if (text) LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.'))
    result.pop_back();
  if (result.empty()) result = "error " + std::to_string(code);
  return result;
}
#endif

}  // namespace

std::string directoryOf(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && !isPathSeparator(path[end - 1])) --end;
  if (end == 0) return ".";
  // Keep a lone root separator, drop a trailing one otherwise.
  return end == 1 ? path.substr(0, 1) : path.substr(0, end - 1);
}

std::string executablePath() {
#ifdef _WIN32
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
#else
  std::vector<char> buffer(4096);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  return std::string(buffer.data(), static_cast<size_t>(length));
#endif
}

void* openModule(const std::string& path, std::string& error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    error = "cannot open plug-in " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (S_ISDIR(info.st_mode)) {
    error = "cannot open plug-in " + path + ": it is a folder, not a module";
    return nullptr;
  }

#ifdef _WIN32
  // Altered search order, so that libraries beside the plug-in are found first.
  HMODULE handle = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!handle) {
    DWORD code = GetLastError();
    error = "cannot load plug-in " + path + ": ";
    if (code == ERROR_BAD_EXE_FORMAT)
      error += std::string("not a module for this architecture (this is a ") +
               (sizeof(void*) == 8 ? "64" : "32") + "-bit host)";
    else
      error += windowsErrorText(code);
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

std::unique_ptr<PluginModule> PluginModule::load(const std::string& path, std::string& error) {
  void* handle = openModule(path, error);
  if (!handle) return nullptr;
  const char* names[] = {"VSTPluginMain", "main"};
  for (const char* name : names) {
    if (void* symbol = moduleSymbol(handle, name)) {
      PluginEntry entry;
      static_assert(sizeof entry == sizeof symbol, "function and data pointers differ");
      std::memcpy(&entry, &symbol, sizeof entry);
      return std::unique_ptr<PluginModule>(new PluginModule(handle, entry, name, path));
    }
  }
  closeModule(handle);
  error = "not a VST 2.4 plug-in: " + path + " exports neither VSTPluginMain nor main";
  return nullptr;
}

PluginModule::PluginModule(void* handle, PluginEntry entry, const char* entryName, std::string path)
    : handle_(handle),
      entry_(entry),
      entryName_(entryName),
      path_(std::move(path)),
      directory_(directoryOf(path_)) {}

PluginModule::~PluginModule() { closeModule(handle_); }

}  // namespace tarnwick::host
