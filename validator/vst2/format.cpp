/*
 * Builds VST 2.4's entry in the validator's table of formats. The generic table runner is given
 * this format's module and session types, its load step, the check that reads the record and the
 * function that yields the other checks. Its run and list functions then go into the constant that
 * the rest of the validator sees.
 */
#include "validator/vst2/format.h"

#include "host/vst2/module.h"
#include "validator/vst2/checks.h"
#include "validator/vst2/session.h"

namespace tarnwick::validator::vst2 {
namespace {

constexpr Stage kVst2Load{"load the module and find its entry point",
                          "the module loads and exports an entry point"};

// The module is handed back through the reference, since the return value is the outcome. A null
// module is what marks failure, and the loader's error text then becomes the failure message.
Outcome load(const std::string& path, std::unique_ptr<host::vst2::Vst2Module>& module) {
  std::string error;
  module = host::vst2::Vst2Module::load(path, error);
  if (!module) return Outcome::fail(error);
  return Outcome::pass(std::string("entry point ") + module->entryName());
}

using Run = TableRun<host::vst2::Vst2Module, Session, kVst2Load, load, recordCheck, checks>;

}  // namespace

const FormatChecks kFormatChecks{
    host::PluginFormat::Vst2,
    Run::run,
    Run::list,
    "The VST 2.4 checks: many instances opened and closed; every request of the\n"
    "interface with out-of-range indices and odd values; processing at 8000 to\n"
    "384000 Hz with blocks of 1 to 4096 frames in both precisions where offered;\n"
    "in-place processing; silence; NaN, infinite and denormal input; parameter\n"
    "fuzzing with display texts checked for length and termination; state save,\n"
    "change, restore and save again; bad and short state blocks; two instances\n"
    "side by side; parameters automated from a second thread while processing runs.\n",
};

}  // namespace tarnwick::validator::vst2
