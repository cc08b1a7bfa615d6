#pragma once
// What every command of the tool shares: its exit statuses, its two kinds of
// error, option parsing, and loading the plug-in a command works on.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/module.h"
#include "host/plugin_instance.h"

namespace tarnwick::tools {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // a check failed, or the work could not be done
inline constexpr int kExitUsage = 2;    // the command line is wrong

// The command line asks for something that cannot be: exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The work failed (a file cannot be read, the plug-in will not load): status 1.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Walks a command's arguments: options in "--name VALUE" or "--name=VALUE"
// form, "--" ending the options, everything else positional.
class ArgumentCursor {
 public:
  explicit ArgumentCursor(std::vector<std::string> args) : args_(std::move(args)) {}

  bool done() const { return next_ >= args_.size(); }
  // The next argument; for an option, only its name (without "=VALUE").
  const std::string& peek() const { return args_[next_]; }
  // True for the next argument when it is an option (and options have not ended).
  bool atOption();
  // Takes the next argument, returning it whole.
  std::string take();
  // If the next argument is the option name (or name=VALUE), takes it and
  // returns true; value receives its value, from "=VALUE" or from the argument
  // after it, and a missing value is a usage error.
  bool option(const char* name, std::string& value);
  // If the next argument is the flag name, takes it and returns true.
  bool flag(const char* name);
  // The following argument, if any, that is not an option; for options that
  // take several values.
  bool nextPlainValue() const;

 private:
  std::vector<std::string> args_;
  size_t next_ = 0;
  bool optionsEnded_ = false;
};

// Parses a whole number for an option, as a usage error if it is none or out of range.
long long parseInteger(const std::string& option, const std::string& text, long long lowest,
                       long long highest);

// The plug-in a command works on: the one named by --plugin or, by default, our
// own build lying beside the tool.
std::string defaultPluginPath();

struct LoadedPlugin {
  std::unique_ptr<host::PluginModule> module;
  std::unique_ptr<host::PluginInstance> instance;
};
// Loads the module and creates one instance, or throws a Failure.
LoadedPlugin loadPlugin(const std::string& path);

}  // namespace tarnwick::tools
