// tarnwick validate: the command line of the validator (validator/), which
// puts any VST 2.4 plug-in through a host's checks.
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/command_line.h"
#include "tools/commands.h"
#include "validator/validator.h"

namespace tarnwick::tools {

const char* const kValidateHelp =
    "Usage: tarnwick validate [--plugin PATH] [--seed N] [--quick] [options]\n"
    "\n"
    "Puts a VST 2.4 plug-in through a validator's checks and prints one line per\n"
    "check (PASS, FAIL with the reason, or SKIP where a check does not apply) and a\n"
    "summary. The checks: many instances opened and closed; every request of the\n"
    "interface with out-of-range indices and odd values; processing at 8000 to\n"
    "384000 Hz with blocks of 1 to 4096 frames in both precisions where offered;\n"
    "in-place processing; silence; NaN, infinite and denormal input; parameter\n"
    "fuzzing with display texts checked for length and termination; state save,\n"
    "change, restore and save again; bad and short state blocks; two instances\n"
    "side by side; parameters automated from a second thread while processing runs.\n"
    "A crash or a hang in the plug-in is reported as the failure of the check that\n"
    "caused it, with the step it was at.\n"
    "\n"
    "Output must be finite everywhere; for Tarnwick it must also stay within -1 to 1\n"
    "(one 32-bit float step either side allowed), and --max-output sets such a bound\n"
    "for any plug-in.\n"
    "\n"
    "Options:\n"
    "  --plugin PATH     the plug-in module (default: the Tarnwick build beside this tool)\n"
    "  --seed N          seed for the random choices (default: from the clock; the\n"
    "                    summary names it, so a run can be repeated)\n"
    "  --quick           fewer rates, block sizes, instances and iterations\n"
    "  --max-output X    fail output whose magnitude exceeds X\n"
    "  --timeout S       fail a check that takes longer than S seconds (default 120)\n"
    "  --in-process      run every check in this process; by default each check runs\n"
    "                    in a child process of its own, so that a crash fails one\n"
    "                    check and the run goes on\n"
    "  -h, --help        show this help\n"
    "\n"
    "Exit status: 0 if every check passed, 1 if any failed, 2 on a usage error.\n";

namespace {

uint64_t clockSeed() {
  return static_cast<uint64_t>(
             std::chrono::system_clock::now().time_since_epoch().count()) % 1000000007ull;
}

// The options, or false where the user asked for the help.
bool parseOptions(const std::vector<std::string>& args, validator::Options& options) {
  options.pluginPath = defaultPluginPath();
  options.seed = clockSeed();
  ArgumentCursor cursor(args);
  while (!cursor.done()) {
    std::string value;
    if (cursor.flag("-h") || cursor.flag("--help")) {
      return false;
    } else if (cursor.option("--plugin", value)) {
      options.pluginPath = value;
    } else if (cursor.option("--seed", value)) {
      options.seed = static_cast<uint64_t>(parseInteger("--seed", value, 0, LLONG_MAX));
    } else if (cursor.flag("--in-process")) {
      options.childProcesses = false;
    } else if (cursor.flag("--quick")) {
      options.quick = true;
    } else if (cursor.option("--max-output", value)) {
      char* end = nullptr;
      options.maxOutput = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || !(options.maxOutput > 0) || !std::isfinite(options.maxOutput))
        throw UsageError("--max-output takes a positive number, not '" + value + "'");
    } else if (cursor.option("--timeout", value)) {
      options.timeoutSeconds = static_cast<double>(parseInteger("--timeout", value, 1, 86400));
    } else if (cursor.option(validator::kChildCheckOption, value)) {
      // Not in the help: the validator starts this program again with it.
      options.childRole = value;
    } else if (cursor.atOption()) {
      throw UsageError("unknown option " + cursor.peek());
    } else {
      throw UsageError("unexpected argument " + cursor.peek());
    }
  }
  return true;
}

}  // namespace

int validateCommand(const std::vector<std::string>& args) {
  validator::Options options;
  if (!parseOptions(args, options)) {
    std::fputs(kValidateHelp, stdout);
    return kExitSuccess;
  }
  return validator::validate(options) == validator::Verdict::Passed ? kExitSuccess : kExitFailure;
}

}  // namespace tarnwick::tools
