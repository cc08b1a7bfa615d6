// tarnwick: renders audio files through a VST 2.4 plug-in, shows what a plug-in
// reports about itself, and validates any VST 2.4 plug-in.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tools/command_line.h"
#include "tools/commands.h"

namespace {

using namespace tarnwick::tools;

constexpr const char* kHelp =
    "Usage: tarnwick COMMAND [options]\n"
    "\n"
    "A command-line host for VST 2.4 plug-ins.\n"
    "\n"
    "Commands:\n"
    "  render IN OUT   process an audio file through the plug-in\n"
    "  info            show what the plug-in reports about itself\n"
    "  validate        put the plug-in through the validator's checks\n"
    "\n"
    "Every command takes --plugin PATH; the default is the Tarnwick build beside\n"
    "this tool. 'tarnwick COMMAND --help' describes a command.\n"
    "\n"
    "Exit status: 0 on success, 1 when a check or the work fails, 2 when the\n"
    "command line is wrong.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help\n"
    "  --version      show the tool's version\n";

struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>&);
};
constexpr Command kCommands[] = {
    {"render", renderCommand},
    {"info", infoCommand},
    {"validate", validateCommand},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kHelp, stderr);
    return kExitUsage;
  }
  const std::string first = argv[1];
  if (first == "-h" || first == "--help" || first == "help") {
    std::fputs(kHelp, stdout);
    return kExitSuccess;
  }
  if (first == "--version") {
    std::printf("tarnwick %s\n", TARNWICK_VERSION);
    return kExitSuccess;
  }
  for (const Command& command : kCommands) {
    if (first != command.name) continue;
    std::vector<std::string> args(argv + 2, argv + argc);
    try {
      return command.run(args);
    } catch (const UsageError& e) {
      std::fprintf(stderr, "tarnwick %s: %s\nTry 'tarnwick %s --help'.\n", command.name, e.what(),
                   command.name);
      return kExitUsage;
    } catch (const Failure& e) {
      std::fprintf(stderr, "tarnwick %s: %s\n", command.name, e.what());
      return kExitFailure;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tarnwick %s: %s\n", command.name, e.what());
      return kExitFailure;
    }
  }
  std::fprintf(stderr, "tarnwick: unknown command '%s'\nTry 'tarnwick --help'.\n", first.c_str());
  return kExitUsage;
}
