#include "validator/validator.h"

#include <memory>

#include "host/module.h"
#include "validator/vst2/checks.h"

namespace tarnwick::validator {

Verdict validate(const Options& options) {
  SupervisorSettings settings;
  settings.subject = options.pluginPath;
  settings.seed = options.seed;
  settings.timeoutSeconds = options.timeoutSeconds;
  settings.childProcesses = options.childProcesses;
  settings.childRole = options.childRole;
  Supervisor supervisor(settings);
  supervisor.announce("Validating " + options.pluginPath + " (seed " +
                      std::to_string(supervisor.seed()) + (options.quick ? ", quick" : "") + ")");

  std::unique_ptr<host::PluginModule> module;
  supervisor.run({"load the module and find its entry point",
                  "the module loads and exports an entry point",
                  [&] {
                    std::string error;
                    module = host::PluginModule::load(options.pluginPath, error);
                    if (!module) return Outcome::fail(error);
                    return Outcome::pass(std::string("entry point ") + module->entryName());
                  },
                  Isolation::ThisProcess});
  if (module) {
    vst2::Settings vst2Settings;
    vst2Settings.seed = supervisor.seed();
    vst2Settings.quick = options.quick;
    vst2Settings.maxOutput = options.maxOutput;
    vst2::Session session(vst2Settings, *module);
    if (supervisor.run(vst2::recordCheck(session)).kind != Outcome::Fail)
      for (const Check& check : vst2::checks(session)) supervisor.run(check);
    supervisor.run({"unload the module", "the module unloads",
                    [&] {
                      module.reset();
                      return Outcome::pass();
                    },
                    Isolation::ThisProcess});
  }
  return supervisor.finish() ? Verdict::Passed : Verdict::Failed;
}

}  // namespace tarnwick::validator
