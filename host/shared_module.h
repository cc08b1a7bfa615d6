#pragma once
// A module file loaded once for all the instances made from it at a time.
// Some interfaces allow a module's entry call once per load and no call into
// it after its exit call; a second instance made while the first lives (a
// batch renders several at once) shares the first one's load, and the exit
// call comes when the last of them goes.

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tarnwick::host {

// Module is a module type with `static std::unique_ptr<Module> load(path, error)`.
// Null, with load's reason in error, when it does not load.
template <typename Module>
std::shared_ptr<Module> sharedModule(const std::string& path, std::string& error) {
  static std::mutex lock;
  static std::map<std::string, std::weak_ptr<Module>> loaded;
  std::lock_guard<std::mutex> hold(lock);
  std::weak_ptr<Module>& entry = loaded[path];
  if (std::shared_ptr<Module> live = entry.lock()) return live;
  std::shared_ptr<Module> module = Module::load(path, error);
  entry = module;
  return module;
}

}  // namespace tarnwick::host
