#include "validator/validator.h"

#include <memory>

#include "host/module.h"
#include "host/plugin.h"
#include "host/vst3/module.h"
#include "validator/vst2/checks.h"
#include "validator/vst3/checks.h"
#if defined(TARNWICK_HOSTS_LV2)
#include "host/lv2/world.h"
#include "validator/lv2/session.h"
#endif
#if defined(TARNWICK_HOSTS_CLAP)
#include "host/clap/module.h"
#include "validator/clap/checks.h"
#endif

namespace tarnwick::validator {
namespace {

// Runs a format's checks on the module the load check left, and unloads it.
template <typename Module, typename Session>
void runTable(Supervisor& supervisor, const Settings& settings, std::unique_ptr<Module>& module,
              Check (*first)(Session&), std::vector<Check> (*table)(Session&)) {
  if (!module) return;
  Session session(settings, *module);
  const bool ready = supervisor.run(first(session)).kind != Outcome::Fail;
  if (session.identity) supervisor.identify(*session.identity);
  if (ready)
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

#if defined(TARNWICK_HOSTS_LV2)
void validateLv2(Supervisor& supervisor, const Settings& settings, const std::string& uriOrBundle) {
  std::unique_ptr<host::lv2::Lv2World> world;
  supervisor.run({"find the plug-in and read its data",
                  "lilv finds the plug-in by its URI or as the one plug-in of its bundle and reads its data",
                  [&] {
                    std::string error;
                    world = host::lv2::Lv2World::find(uriOrBundle, error);
                    if (!world) return Outcome::fail(error);
                    return Outcome::pass("LV2 plug-in " + world->facts().uri + " in " + world->facts().bundle);
                  },
                  Isolation::ThisProcess});
  runTable(supervisor, settings, world, lv2::pluginCheck, lv2::checks);
}
#endif

#if defined(TARNWICK_HOSTS_CLAP)
void validateClap(Supervisor& supervisor, const Settings& settings, const std::string& path) {
  std::unique_ptr<host::clap::ClapModule> module;
  supervisor.run({"load the file and its factory",
                  "the file loads, exports clap_entry, its init succeeds and it gives a plug-in factory",
                  [&] {
                    std::string error;
                    module = host::clap::ClapModule::load(path, error);
                    if (!module) return Outcome::fail(error);
                    return Outcome::pass("CLAP " + host::clap::versionText(module->entry().clap_version) +
                                         " file " + module->path());
                  },
                  Isolation::ThisProcess});
  runTable(supervisor, settings, module, clap::pluginCheck, clap::checks);
}
#endif

}  // namespace

Verdict validate(const Options& options, Results* results) {
  const host::PluginFormat format = host::formatOf(options.pluginPath);
  SupervisorSettings supervision;
  supervision.subject = options.pluginPath;
  supervision.format = format;
  supervision.quick = options.quick;
  supervision.seed = options.seed;
  supervision.timeoutSeconds = options.timeoutSeconds;
  supervision.childProcesses = options.childProcesses;
  supervision.childRole = options.childRole;
  Supervisor supervisor(supervision);
  if (options.stopDocument >= 0) supervisor.keepStopDocument(options.stopDocument, options.tool);
  supervisor.announce("Validating " + options.pluginPath + " as " + host::formatName(format) +
                      " (seed " + std::to_string(supervisor.seed()) +
                      (options.quick ? ", quick" : "") + ")");
  Settings settings;
  settings.seed = supervisor.seed();
  settings.quick = options.quick;
  settings.maxOutput = options.maxOutput;
  supervisor.runChecks([&] {
    switch (format) {
      case host::PluginFormat::Vst3: validateVst3(supervisor, settings, options.pluginPath); break;
#if defined(TARNWICK_HOSTS_CLAP)
      case host::PluginFormat::Clap: validateClap(supervisor, settings, options.pluginPath); break;
#endif
#if defined(TARNWICK_HOSTS_LV2)
      case host::PluginFormat::Lv2: validateLv2(supervisor, settings, options.pluginPath); break;
#endif
      default: validateVst2(supervisor, settings, options.pluginPath); break;
    }
  });
  const bool passed = supervisor.finish();
  if (results) *results = supervisor.results();
  return passed ? Verdict::Passed : Verdict::Failed;
}

}  // namespace tarnwick::validator
