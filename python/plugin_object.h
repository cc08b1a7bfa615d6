#pragma once
// The plug-in behind a Python Plugin: one instance of the host library (a
// loaded module, one in a helper process, or our effect built in), the run it
// is in, and the lock that lets one thread at a time use it. Everything here
// runs without the interpreter's lock; python/module.cpp turns its errors
// into Python's exceptions.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/isolated_plugin.h"
#include "host/plugin.h"
#include "render/plugin_stream.h"

namespace tarnwick::python {

// The errors Python sees, each as the exception of its kind.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct LoadError : Error {
  using Error::Error;
};
struct BadValue : std::invalid_argument {  // ValueError
  using std::invalid_argument::invalid_argument;
};
struct UnknownName : std::runtime_error {  // KeyError
  using std::runtime_error::runtime_error;
};
// A plug-in in a helper process that crashed, ended, or missed its time limit.
struct Died : Error {
  Died(const std::string& what, const host::IsolatedDeath& death, int64_t frames)
      : Error(what), death(death), frames(frames) {}
  host::IsolatedDeath death;
  int64_t frames;  // of the call it died in, processed by then
};

// What opens an instance: our effect built in, a module in this process, or
// one in a helper process.
struct PluginSource {
  enum Kind { Builtin, InProcess, Isolated } kind = InProcess;
  std::string path;            // "" for Builtin
  double timeoutSeconds = 0;   // Isolated: each call's limit; 0 for none
  std::string helperPath;      // Isolated: the helper program
};

// A parameter as Python describes it.
struct ParameterInfo {
  int32_t index;
  std::optional<uint32_t> id;
  std::string name, label, symbol;
};

// Bytes in a temporary file of their own, removed with it: a plug-in loads
// presets from files. Throws Error when the file cannot be written.
class StateFile {
 public:
  explicit StateFile(const std::vector<uint8_t>& bytes);
  ~StateFile();
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// What makes an instance like a PluginObject's from scratch: where it comes
// from, the program it was given (FXP bytes) and the values set since.
// Copies share the program's file; any thread may open instances with it.
class FreshInstance {
 public:
  FreshInstance(PluginSource source, const std::optional<std::vector<uint8_t>>& program,
                std::vector<std::pair<int32_t, double>> values);
  // Gives a fresh instance the program and the values; false, with why.
  bool give(host::Plugin& p, std::string& error) const;
  // A new instance (see openInstance), given them; null, with why.
  std::unique_ptr<host::Plugin> open(std::string& error,
                                     std::optional<host::IsolatedDeath>* death = nullptr) const;

 private:
  PluginSource source_;
  std::shared_ptr<const StateFile> program_;
  std::vector<std::pair<int32_t, double>> values_;
};

class PluginObject {
 public:
  // Throws LoadError (Died for a helper that crashed or hung while loading).
  explicit PluginObject(const PluginSource& source);
  ~PluginObject();

  const PluginSource& source() const { return source_; }
  std::string formatKey() const;
  std::string name();
  std::string vendor();
  int32_t latency();
  host::PluginTail tail();

  int32_t parameterCount();
  ParameterInfo parameterInfo(int32_t index);
  double parameterValue(int32_t index);
  std::optional<std::string> parameterDisplay(int32_t index);
  // A value from 0 to 1, as a setting holds it (a float) when asSetting is
  // true, else as it is (a value read back, restored); BadValue otherwise.
  void setParameterValue(int32_t index, double value, bool asSetting);
  // By the rules of a setting's name; UnknownName, listing the names.
  int32_t findParameter(const std::string& key);
  std::vector<std::string> parameterNames();

  // Audio through the plug-in (see render::PluginStream), into outputs.
  struct Run {
    render::StreamFormat format;
    bool reset = true;
    int channels = 0;
    int64_t frames = 0;
    std::vector<render::StreamChange> changes;
  };
  int32_t inputCount();
  int32_t outputCount();
  bool offersDoublePrecision();
  template <typename Source, typename Sample>
  void process(const Run& run, const Source* const* inputs, Sample* const* outputs);
  // Back to the state the plug-in was made in: the next run starts afresh.
  void reset();

  // The program as FXP bytes, and back; the tool's preset rules.
  std::vector<uint8_t> state();
  // Returns the preset's warnings and note, for the caller to pass on.
  std::vector<std::string> setState(const std::vector<uint8_t>& bytes);
  std::vector<std::string> loadPreset(const std::string& path);
  void savePreset(const std::string& path);

  // How to make an instance like this one from scratch.
  FreshInstance freshInstance();

 private:
  // The instance, locked for the caller, with a deadline for one in a helper
  // process; throws Died when it has died (or dies now).
  struct Use;
  void throwIfDead(int64_t frames);
  // Opens the instance source_ names, with its stream; throws LoadError (Died
  // for a helper that crashed or hung while loading).
  void open();
  // The instance as a fresh one, its parameters and program kept: restarted
  // where the plug-in can, else made anew and given them.
  void makeFresh();
  FreshInstance freshInstanceLocked();
  // Each call of a plug-in in a helper process limited to the timeout, from now.
  void limitIsolatedCalls();
  host::Plugin& plugin() { return *plugin_; }

  PluginSource source_;
  std::unique_ptr<host::Plugin> plugin_;
  host::IsolatedPlugin* isolated_ = nullptr;  // plugin_, when it is in a helper process
  std::unique_ptr<render::PluginStream> stream_;
  // Why there is no instance: one made anew failed to load.
  std::string lost_;
  // What tells the instance from a fresh one: whether it has processed
  // audio since it was made, whether it was given a state or a preset, and
  // the parameters set since the object was made (by hand or by automation).
  bool processed_ = false;
  bool stateGiven_ = false;
  std::set<int32_t> touched_;
  std::mutex lock_;
};

// Opens a fresh instance from source: the generator reset just before, as
// every instance is made. Null, with the reason (and, where given, the death
// of a helper that crashed or hung while loading).
std::unique_ptr<host::Plugin> openInstance(const PluginSource& source, std::string& error,
                                           std::optional<host::IsolatedDeath>* death = nullptr);

}  // namespace tarnwick::python
