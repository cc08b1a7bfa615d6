#pragma once
// Loading a module (a shared library) by path, as every format's plug-in is loaded.

#include <string>
#include <utility>

namespace tarnwick::host {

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

// A loaded module's handle, unloaded when it goes unless released: what the
// loader hands to the format that claims the module, so that a module is
// loaded once however it is recognised.
class ModuleHandle {
 public:
  ModuleHandle() = default;
  explicit ModuleHandle(void* handle) : handle_(handle) {}
  ~ModuleHandle() {
    if (handle_) closeModule(handle_);
  }
  ModuleHandle(ModuleHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  ModuleHandle& operator=(ModuleHandle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  void* get() const { return handle_; }
  void* release() { return std::exchange(handle_, nullptr); }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

}  // namespace tarnwick::host
