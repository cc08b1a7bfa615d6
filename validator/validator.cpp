#include "validator/validator.h"

#include <functional>
#include <memory>
#include <vector>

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

// The checks every format's run begins and ends with, beside its table.
struct Stage {
  const char* name;
  const char* proves;
};
constexpr Stage kUnload{"unload the module",
                        "the module unloads (a VST3 module after its exit call)"};
constexpr Stage kVst2Load{"load the module and find its entry point",
                          "the module loads and exports an entry point"};
constexpr Stage kVst3Load{"load the module and its factory",
                          "the module loads, its entry call succeeds and it gives a factory"};
[[maybe_unused]] constexpr Stage kLv2Find{
    "find the plug-in and read its data",
    "lilv finds the plug-in by its URI or as the one plug-in of its bundle and reads its data"};
[[maybe_unused]] constexpr Stage kClapLoad{
    "load the file and its factory",
    "the file loads, exports clap_entry, its init succeeds and it gives a plug-in factory"};

Check stageCheck(const Stage& stage, std::function<Outcome()> run) {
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
// plug-in: none of the plug-in's code runs.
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

void validateVst2(Supervisor& supervisor, const Settings& settings, const std::string& path) {
  std::unique_ptr<host::PluginModule> module;
  supervisor.run(stageCheck(kVst2Load, [&] {
    std::string error;
    module = host::PluginModule::load(path, error);
    if (!module) return Outcome::fail(error);
    return Outcome::pass(std::string("entry point ") + module->entryName());
  }));
  runTable(supervisor, settings, module, vst2::recordCheck, vst2::checks);
}

void validateVst3(Supervisor& supervisor, const Settings& settings, const std::string& path) {
  std::unique_ptr<host::vst3::Vst3Module> module;
  supervisor.run(stageCheck(kVst3Load, [&] {
    std::string error;
    module = host::vst3::Vst3Module::load(path, error);
    if (!module) return Outcome::fail(error);
    return Outcome::pass("VST3 module " + module->modulePath());
  }));
  runTable(supervisor, settings, module, vst3::classCheck, vst3::checks);
}

#if defined(TARNWICK_HOSTS_LV2)
void validateLv2(Supervisor& supervisor, const Settings& settings, const std::string& uriOrBundle) {
  std::unique_ptr<host::lv2::Lv2World> world;
  supervisor.run(stageCheck(kLv2Find, [&] {
    std::string error;
    world = host::lv2::Lv2World::find(uriOrBundle, error);
    if (!world) return Outcome::fail(error);
    return Outcome::pass("LV2 plug-in " + world->facts().uri + " in " + world->facts().bundle);
  }));
  runTable(supervisor, settings, world, lv2::pluginCheck, lv2::checks);
}
#endif

#if defined(TARNWICK_HOSTS_CLAP)
void validateClap(Supervisor& supervisor, const Settings& settings, const std::string& path) {
  std::unique_ptr<host::clap::ClapModule> module;
  supervisor.run(stageCheck(kClapLoad, [&] {
    std::string error;
    module = host::clap::ClapModule::load(path, error);
    if (!module) return Outcome::fail(error);
    return Outcome::pass("CLAP " + host::clap::versionText(module->entry().clap_version) +
                         " file " + module->path());
  }));
  runTable(supervisor, settings, module, clap::pluginCheck, clap::checks);
}
#endif

}  // namespace

std::vector<host::PluginFormat> listedFormats() {
  std::vector<host::PluginFormat> formats{host::PluginFormat::Vst2, host::PluginFormat::Vst3};
#if defined(TARNWICK_HOSTS_CLAP)
  formats.push_back(host::PluginFormat::Clap);
#endif
#if defined(TARNWICK_HOSTS_LV2)
  formats.push_back(host::PluginFormat::Lv2);
#endif
  return formats;
}

std::vector<ListedCheck> checkList(host::PluginFormat format, bool quick) {
  Settings settings;
  settings.quick = quick;
  switch (format) {
    case host::PluginFormat::Vst3:
      return listOf(settings, kVst3Load, vst3::classCheck, vst3::checks);
#if defined(TARNWICK_HOSTS_CLAP)
    case host::PluginFormat::Clap:
      return listOf(settings, kClapLoad, clap::pluginCheck, clap::checks);
#endif
#if defined(TARNWICK_HOSTS_LV2)
    case host::PluginFormat::Lv2:
      return listOf(settings, kLv2Find, lv2::pluginCheck, lv2::checks);
#endif
    default:
      return listOf(settings, kVst2Load, vst2::recordCheck, vst2::checks);
  }
}

Verdict validate(const Options& options, Results* results) {
  const host::PluginFormat format = host::formatOf(options.pluginPath);
  // A pattern that matches none of the format's checks is the user's slip,
  // told before anything runs.
  std::vector<std::string> names;
  for (const ListedCheck& check : checkList(format, options.quick)) names.push_back(check.name);
  if (std::vector<std::string> unmatched = options.selection.unmatched(names); !unmatched.empty()) {
    if (results) results->unmatchedPatterns = std::move(unmatched);
    return Verdict::UnknownPattern;
  }
  SupervisorSettings supervision;
  supervision.subject = options.pluginPath;
  supervision.format = format;
  supervision.quick = options.quick;
  supervision.seed = options.seed;
  supervision.timeoutSeconds = options.timeoutSeconds;
  supervision.childProcesses = options.childProcesses;
  supervision.childRole = options.childRole;
  supervision.selection = options.selection;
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
      case host::PluginFormat::Vst3:
        validateVst3(supervisor, settings, options.pluginPath);
        break;
#if defined(TARNWICK_HOSTS_CLAP)
      case host::PluginFormat::Clap:
        validateClap(supervisor, settings, options.pluginPath);
        break;
#endif
#if defined(TARNWICK_HOSTS_LV2)
      case host::PluginFormat::Lv2:
        validateLv2(supervisor, settings, options.pluginPath);
        break;
#endif
      default:
        validateVst2(supervisor, settings, options.pluginPath);
        break;
    }
  });
  const bool passed = supervisor.finish();
  if (results) *results = supervisor.results();
  return passed ? Verdict::Passed : Verdict::Failed;
}

}  // namespace tarnwick::validator
