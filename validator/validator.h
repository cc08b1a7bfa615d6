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

#include "validator/results.h"
#include "validator/supervisor.h"

namespace tarnwick::validator {

struct Options {
  std::string pluginPath;
  uint64_t seed = 0;     // for the random choices; the summary names it
  bool quick = false;    // fewer rates, block sizes, instances and iterations
  double maxOutput = 0;  // fail output beyond this magnitude; 0: finite only (ours has its bound)
  double timeoutSeconds = 120;  // for each check
  bool childProcesses = true;   // false: every check in this process
  // The value of kChildCheckOption, in a child process started to run the
  // checks or one check; the program's command line is otherwise the parent's.
  std::string childRole;
  // Where the JSON document of a run that a crash or a hang in this process
  // stops is written (a descriptor; -1: nowhere), and the tool it names.
  int stopDocument = -1;
  std::string tool;
};

enum class Verdict { Passed, Failed };

// Runs every check (in child processes, unless childProcesses is off), and
// gives what they found in results if it is given. In a child started for
// the checks or one check it does not return.
Verdict validate(const Options& options, Results* results = nullptr);

}  // namespace tarnwick::validator
