/*
 * Joins CLAP to the validator's table by filling the shared TableRun template with CLAP's module,
 * session, loading step and checks, and pointing the format's row at the run and list functions
 * that come out.
 */
#include "validator/clap/format.h"

#include "host/clap/module.h"
#include "validator/clap/checks.h"
#include "validator/clap/session.h"

namespace tarnwick::validator::clap {
namespace {

constexpr Stage kClapLoad{
    "load the file and its factory",
    "the file loads, exports clap_entry, its init succeeds and it gives a plug-in factory"};

// The module goes to the caller through the reference, to be held for the checks that follow; on
// failure it is left null and the loader's error becomes the reason.
Outcome load(const std::string& path, std::unique_ptr<host::clap::ClapModule>& module) {
  std::string error;
  module = host::clap::ClapModule::load(path, error);
  if (!module) return Outcome::fail(error);
  return Outcome::pass("CLAP " + host::clap::versionText(module->entry().clap_version) + " file " +
                       module->path());
}

using Run = TableRun<host::clap::ClapModule, Session, kClapLoad, load, pluginCheck, checks>;

}  // namespace

// The header's extern declaration gives this const external linkage, which it would otherwise
// lack.
const FormatChecks kFormatChecks{
    host::PluginFormat::Clap,
    Run::run,
    Run::list,
    "The CLAP checks: the entry and factory; the descriptor and its features; the\n"
    "audio port configuration (in place gives what separate buffers give);\n"
    "parameter info and the text of each value read back; host calls on the\n"
    "threads they belong to; the state round trip and odd streams as for VST3;\n"
    "flush; processing of no frames with events; events at offsets and out of\n"
    "order (compared with a render split there); activation at 44100 to 192000 Hz\n"
    "and reset; the output's values; and, on Linux, no heap allocation in process.\n",
};

}  // namespace tarnwick::validator::clap
