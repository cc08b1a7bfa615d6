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

// The module loaded from path, shared while any instance holds it: load()
// gives a std::unique_ptr<Module> (null, with the reason in error) and is
// called only when no module of path is loaded.
template <typename Module, typename Load>
std::shared_ptr<Module> sharedModule(const std::string& path, Load load) {
  static std::mutex lock;
  static std::map<std::string, std::weak_ptr<Module>> loaded;
  std::lock_guard<std::mutex> hold(lock);
  std::weak_ptr<Module>& entry = loaded[path];
  if (std::shared_ptr<Module> live = entry.lock()) return live;
  std::shared_ptr<Module> module = load();
  entry = module;
  return module;
}

}  // namespace tarnwick::host
