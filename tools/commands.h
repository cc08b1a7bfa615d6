#pragma once
// The tool's commands, the one list the tool's help and its parser are made
// from. Each command adds its options to its own part of the command line and
// returns what to run once the whole line has been parsed; what it runs
// returns the exit status, or throws UsageError or Failure for main to report.

#include <CLI/CLI.hpp>

#include <functional>

namespace tarnwick::tools {

using CommandRun = std::function<int()>;

struct Command {
  const char* name;
  const char* arguments;  // what follows the name in the usage line
  const char* summary;    // one line in the tool's help
  CommandRun (*define)(CLI::App& command);
};

CommandRun defineRender(CLI::App& command);
CommandRun defineInfo(CLI::App& command);
CommandRun defineValidate(CLI::App& command);
CommandRun defineJobsReport(CLI::App& command);
#if defined(TARNWICK_DRAWS_PICTURES)
CommandRun definePlot(CLI::App& command);
CommandRun defineMeasure(CLI::App& command);
#endif

inline const Command kCommands[] = {
    {"render", "IN OUT [options] | IN... -o DIR [options]",
     "process audio files through the plug-in", defineRender},
    {"info", "[options]", "show what the plug-in reports about itself", defineInfo},
    {"validate", "[options]", "put the plug-in through the validator's checks", defineValidate},
    {"jobs-report", "--manifest JOBS.jsonl [options] JOURNAL...",
     "merge the journals of a manifest's renders: done, failed, missing", defineJobsReport},
#if defined(TARNWICK_DRAWS_PICTURES)
    {"plot", "IN OUT -o PICTURE.png [options]", "draw what an effect did to a file", definePlot},
    {"measure", "-o PICTURE.png [options]", "draw the plug-in's static curve and response",
     defineMeasure},
#endif
};

}  // namespace tarnwick::tools
