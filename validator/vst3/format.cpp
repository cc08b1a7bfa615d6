/*
 * Ties the VST3 checks into the validator's common table. The shared table runner is instantiated
 * with this format's module and session types, its load stage, the class check and the list of the
 * other checks; the exported row holds the runner's two entry points and the help text.
 */
#include "validator/vst3/format.h"

#include "host/vst3/module.h"
#include "validator/vst3/checks.h"
#include "validator/vst3/session.h"

namespace tarnwick::validator::vst3 {
namespace {

constexpr Stage kVst3Load{"load the module and its factory",
                          "the module loads, its entry call succeeds and it gives a factory"};

// On success the module is handed to the caller through the reference; on failure that is left
// null and the loader's error becomes the outcome.
Outcome load(const std::string& path, std::unique_ptr<host::vst3::Vst3Module>& module) {
  std::string error;
  module = host::vst3::Vst3Module::load(path, error);
  if (!module) return Outcome::fail(error);
  return Outcome::pass("VST3 module " + module->modulePath());
}

using Run = TableRun<host::vst3::Vst3Module, Session, kVst3Load, load, classCheck, checks>;

}  // namespace

const FormatChecks kFormatChecks{
    host::PluginFormat::Vst3,
    Run::run,
    Run::list,
    "The VST3 checks: factory and class info; bus arrangement requests, odd ones\n"
    "included; parameter info and the text of each value read back; the state\n"
    "restored into a fresh instance byte for byte, and from streams that are empty,\n"
    "short, failing or give a byte at a time; parameter changes in calls of no\n"
    "frames and at offsets within a call (compared with a render split there);\n"
    "switching between 32- and 64-bit; reactivation at 44100 to 192000 Hz; the\n"
    "output's values (finite, within any bound, no denormals from silence); and, on\n"
    "Linux, no heap allocation in the process call.\n",
};

}  // namespace tarnwick::validator::vst3
