#pragma once
// A hosted format's row in the validator's table: how a run of its checks
// loads the plug-in, runs the format's checks on it and unloads it, and how
// they are listed. Each format's row is in its own folder.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/plugin.h"
#include "validator/check.h"
#include "validator/settings.h"
#include "validator/supervisor.h"
#include "validator/validator.h"

namespace tarnwick::validator {

struct FormatChecks {
  host::PluginFormat format;
  // Runs the format's checks on the plug-in at path, loading it first and
  // unloading it last.
  void (*run)(Supervisor& supervisor, const Settings& settings, const std::string& path);
  // Every check a run may make, in the order they run, from a session that
  // holds no plug-in: none of the plug-in's code runs.
  std::vector<ListedCheck> (*list)(const Settings& settings);
  // What the format's checks are, for validate's help.
  const char* help;
};

// The rows of the formats this build hosts.
const std::vector<const FormatChecks*>& formatChecks();

// A check every format's run begins or ends with, beside its table.
struct Stage {
  const char* name;
  const char* proves;
};
inline constexpr Stage kUnload{"unload the module",
                               "the module unloads (a VST3 module after its exit call)"};

inline Check stageCheck(const Stage& stage, std::function<Outcome()> run) {
  return {stage.name, stage.proves, std::move(run), Isolation::ThisProcess};
}

// The run and the listing of a format whose load check loads a Module (load
// gives it, or leaves it null, and the outcome the check reports), whose first
// check reads what the plug-in is from a Session on it, and whose table then
// runs, with the module unloaded last.
template <typename Module, typename Session, const Stage& kLoad,
          Outcome (*load)(const std::string& path, std::unique_ptr<Module>& module),
          Check (*first)(Session&), std::vector<Check> (*table)(Session&)>
struct TableRun {
  static void run(Supervisor& supervisor, const Settings& settings, const std::string& path) {
    std::unique_ptr<Module> module;
    Check loading = stageCheck(kLoad, [&] { return load(path, module); });
    loading.loads = true;
    supervisor.run(loading);
    if (!module) return;
    Session session(settings, module.get());
    Check reading = first(session);
    reading.loads = true;
    const bool ready = supervisor.run(reading).kind != Outcome::Fail;
    if (session.identity) supervisor.identify(*session.identity);
    if (ready)
      for (const Check& check : table(session)) supervisor.run(check);
    supervisor.run(stageCheck(kUnload, [&] {
      module.reset();
      return Outcome::pass();
    }));
  }

  // From a session that holds no plug-in.
  static std::vector<ListedCheck> list(const Settings& settings) {
    Session session(settings, nullptr);
    std::vector<ListedCheck> listed{{kLoad.name, kLoad.proves, true}};
    const Check read = first(session);
    listed.push_back({read.name, std::string(read.proves), true});
    for (const Check& check : table(session))
      listed.push_back({check.name, std::string(check.proves), false});
    listed.push_back({kUnload.name, kUnload.proves, true});
    return listed;
  }
};

}  // namespace tarnwick::validator
