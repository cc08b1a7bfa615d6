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

// Runs a format's checks on the module the load check left, and unloads it.
template <typename Module, typename Session>
void runTable(Supervisor& supervisor, const Settings& settings, std::unique_ptr<Module>& module,
              Check (*first)(Session&), std::vector<Check> (*table)(Session&)) {
  if (!module) return;
  Session session(settings, module.get());
  const bool ready = supervisor.run(first(session)).kind != Outcome::Fail;
  if (session.identity) supervisor.identify(*session.identity);
  if (ready)
    for (const Check& check : table(session)) supervisor.run(check);
  supervisor.run(stageCheck(kUnload, [&] {
    module.reset();
    return Outcome::pass();
  }));
}

// A format's checks in the order they run, from a session that holds no
// plug-in.
template <typename Session>
std::vector<ListedCheck> listOf(const Settings& settings, const Stage& load,
                                Check (*first)(Session&), std::vector<Check> (*table)(Session&)) {
  Session session(settings, nullptr);
  std::vector<ListedCheck> list{{load.name, load.proves, true}};
  const Check read = first(session);
  list.push_back({read.name, std::string(read.proves), true});
  for (const Check& check : table(session))
    list.push_back({check.name, std::string(check.proves), false});
  list.push_back({kUnload.name, kUnload.proves, true});
  return list;
}

}  // namespace tarnwick::validator
