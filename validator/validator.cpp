#include "validator/validator.h"

#include <memory>

#include "host/module.h"
#include "host/plugin.h"
#include "host/vst3/module.h"
#include "validator/vst2/checks.h"
#include "validator/vst3/checks.h"

namespace tarnwick::validator {
namespace {

// Runs a format's checks on the module the load check left, and unloads it.
template <typename Module, typename Session>
void runTable(Supervisor& supervisor, const Settings& settings, std::unique_ptr<Module>& module,
              Check (*first)(Session&), std::vector<Check> (*table)(Session&)) {
  if (!module) return;
  Session session(settings, *module);
  if (supervisor.run(first(session)).kind != Outcome::Fail)
    for (const Check& check : table(session)) supervisor.run(check);
  supervisor.run({"unload the module", "the module unloads (a VST3 module after its exit call)",
                  [&] {
                    module.reset();
                    return Outcome::pass();
                  },
                  Isolation::ThisProcess});
}

void validateVst2(Supervisor& supervisor, const Settings& settings, const std::string& path) {
  std::unique_ptr<host::PluginModule> module;
  supervisor.run({"load the module and find its entry point",
                  "the module loads and exports an entry point",
                  [&] {
                    std::string error;
                    module = host::PluginModule::load(path, error);
                    if (!module) return Outcome::fail(error);
                    return Outcome::pass(std::string("entry point ") + module->entryName());
                  },
                  Isolation::ThisProcess});
  runTable(supervisor, settings, module, vst2::recordCheck, vst2::checks);
}

void validateVst3(Supervisor& supervisor, const Settings& settings, const std::string& path) {
  std::unique_ptr<host::vst3::Vst3Module> module;
  supervisor.run({"load the module and its factory",
                  "the module loads, its entry call succeeds and it gives a factory",
                  [&] {
                    std::string error;
                    module = host::vst3::Vst3Module::load(path, error);
                    if (!module) return Outcome::fail(error);
                    return Outcome::pass("VST3 module " + module->modulePath());
                  },
                  Isolation::ThisProcess});
  runTable(supervisor, settings, module, vst3::classCheck, vst3::checks);
}

}  // namespace

Verdict validate(const Options& options) {
  SupervisorSettings supervision;
  supervision.subject = options.pluginPath;
  supervision.seed = options.seed;
  supervision.timeoutSeconds = options.timeoutSeconds;
  supervision.childProcesses = options.childProcesses;
  supervision.childRole = options.childRole;
  Supervisor supervisor(supervision);
  const bool vst3 = host::formatOf(options.pluginPath) == host::PluginFormat::Vst3;
  supervisor.announce("Validating " + options.pluginPath + (vst3 ? " as VST3" : " as VST 2.4") +
                      " (seed " + std::to_string(supervisor.seed()) +
                      (options.quick ? ", quick" : "") + ")");
  Settings settings;
  settings.seed = supervisor.seed();
  settings.quick = options.quick;
  settings.maxOutput = options.maxOutput;
  if (vst3) validateVst3(supervisor, settings, options.pluginPath);
  else validateVst2(supervisor, settings, options.pluginPath);
  return supervisor.finish() ? Verdict::Passed : Verdict::Failed;
}

}  // namespace tarnwick::validator
