#pragma once
// The validator: puts a VST 2.4, VST3 or LV2 plug-in through the checks a host's
// validator makes (lifecycle, every request or interface call with odd
// arguments, processing at many rates and block sizes, hostile input,
// parameters, state and threads) and prints a line per check and a summary.
// A bundle, a .vst3 file or a module exporting the VST3 factory is validated
// as VST3, an LV2 plug-in's URI or bundle folder (where the host takes LV2)
// as LV2, any other module as VST 2.4.

#include <cstdint>
#include <string>
#include <vector>

#include "validator/results.h"
#include "validator/supervisor.h"

namespace tarnwick::validator {

struct Options {
  std::string pluginPath;
  uint64_t seed = 0;     // for the random choices; the summary names it
  bool quick = false;    // fewer rates, block sizes, instances and iterations
  double maxOutput = 0;  // fail output beyond this magnitude; 0: finite only (ours has its bound)
  double timeoutSeconds = 120;  // for each check
  // For loading the plug-in and reading what it is; 0: host::kDefaultLoadTimeoutSeconds,
  // or timeoutSeconds where that is shorter.
  double loadTimeoutSeconds = 0;
  bool childProcesses = true;  // false: every check in this process
  CheckSelection selection;    // which checks run (see supervisor.h)
  // The value of kChildCheckOption, in a child process started to run the
  // checks or one check; the program's command line is otherwise the parent's.
  std::string childRole;
  // Where the JSON document of a run that a crash or a hang in this process
  // stops is written (a descriptor; -1: nowhere), and the tool it names.
  int stopDocument = -1;
  std::string tool;
};

// The plug-in's format, found as the run finds it (see findFormat in
// supervisor.h), within the load time limit.
FoundFormat findFormat(const Options& options);

// UnknownPattern: a pattern of the selection matches none of the format's
// checks; nothing ran, and the results name the patterns.
enum class Verdict { Passed, Failed, UnknownPattern };

// Runs the selected checks (in child processes, unless childProcesses is
// off), and gives what they found in results if it is given. In a child
// started for the checks or one check it does not return.
Verdict validate(const Options& options, Results* results = nullptr);

// A check of a format's table, as a listing shows it: needed when the
// others need it, so that it runs whatever the selection says.
struct ListedCheck {
  std::string name;
  std::string proves;
  bool needed = false;
};

// The formats this build validates, in the order a listing of all shows them.
std::vector<host::PluginFormat> listedFormats();
// Every check a run of the format may make, in the order they run (with
// quick, those of a quick run): the table of a plug-in that offers all a
// row depends on (a plug-in without 64-bit processing has fewer VST 2.4
// checks). Runs no plug-in code.
std::vector<ListedCheck> checkList(host::PluginFormat format, bool quick);

}  // namespace tarnwick::validator
