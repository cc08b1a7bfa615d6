#include "tools/command_line.h"

#include <cerrno>
#include <cstdlib>

#ifndef TARNWICK_PLUGIN_FILE_NAME
#error "the build names the plug-in file that lies beside the tool"
#endif

namespace tarnwick::tools {

bool ArgumentCursor::atOption() {
  if (done() || optionsEnded_) return false;
  const std::string& a = args_[next_];
  if (a == "--") {
    optionsEnded_ = true;
    ++next_;
    return false;
  }
  return a.size() > 1 && a[0] == '-';
}

std::string ArgumentCursor::take() { return args_[next_++]; }

bool ArgumentCursor::option(const char* name, std::string& value) {
  if (done() || optionsEnded_) return false;
  const std::string& a = args_[next_];
  const std::string n(name);
  if (a == n) {
    if (next_ + 1 >= args_.size()) throw UsageError("option " + n + " needs a value");
    value = args_[next_ + 1];
    next_ += 2;
    return true;
  }
  if (a.compare(0, n.size() + 1, n + "=") == 0) {
    value = a.substr(n.size() + 1);
    ++next_;
    return true;
  }
  return false;
}

bool ArgumentCursor::flag(const char* name) {
  if (done() || optionsEnded_ || args_[next_] != name) return false;
  ++next_;
  return true;
}

bool ArgumentCursor::nextPlainValue() const {
  if (done()) return false;
  const std::string& a = args_[next_];
  return optionsEnded_ || a.empty() || a[0] != '-';
}

long long parseInteger(const std::string& option, const std::string& text, long long lowest,
                       long long highest) {
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE || v < lowest || v > highest)
    throw UsageError(option + " takes a whole number from " + std::to_string(lowest) + " to " +
                     std::to_string(highest) + ", not '" + text + "'");
  return v;
}

std::string defaultPluginPath() {
  std::string self = host::executablePath();
  std::string dir = self.empty() ? "." : host::directoryOf(self);
#ifdef _WIN32
  return dir + "\\" TARNWICK_PLUGIN_FILE_NAME;
#else
  return dir + "/" TARNWICK_PLUGIN_FILE_NAME;
#endif
}

LoadedPlugin loadPlugin(const std::string& path) {
  LoadedPlugin loaded;
  std::string error;
  loaded.module = host::PluginModule::load(path, error);
  if (!loaded.module) throw Failure(error);
  loaded.instance = host::PluginInstance::create(*loaded.module, error);
  if (!loaded.instance) throw Failure(path + ": " + error);
  return loaded;
}

}  // namespace tarnwick::tools
