// tarnwick: renders audio files through a VST 2.4, VST3, CLAP or LV2 plug-in, shows
// what a plug-in reports about itself, and validates plug-ins.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/self_description.h"

#ifdef _WIN32
#include "platform/utf8_paths.h"
#endif

namespace {

using namespace tarnwick::tools;

std::string toolFooter() {
  return wrapped("Every command takes --plugin PATH, " + pluginKinds() + "; the default is " +
                     kDefaultPluginText + ".",
                 kHelpWidth) +
         "\n"
         "'tarnwick COMMAND --help' describes a command.\n"
#if !defined(TARNWICK_DRAWS_PICTURES)
         "This build draws no pictures; the Linux build's plot and measure do.\n"
#endif
         "\n"
         "Exit status: 0 on success, 1 when a check or the work fails, 2 when the\n"
         "command line is wrong.";
}

// Help starts with the usage line, then says what the command does, lists
// its options and ends with what it says of itself at length.
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() { column_width(kOptionColumn); }

  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override {
    std::string text = "Usage: " + usageOf(*app) + "\n\n";
    if (!app->get_description().empty()) text += app->get_description() + "\n\n";
    text += make_positionals(app) + make_groups(app, mode) + make_subcommands(app, mode);
    if (!app->get_footer().empty()) text += "\n" + app->get_footer() + "\n";
    for (size_t at; (at = text.find("\n\n\n")) != std::string::npos;) text.erase(at, 1);
    return text;
  }
};

// One line for what is wrong with the command line, in the tool's own words
// where the parser's are unclear.
std::string describe(const CLI::ParseError& error) {
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
    std::string what = error.what();
    const size_t colon = what.find(": ");
    std::string first = colon == std::string::npos ? what : what.substr(colon + 2);
    const size_t space = first.find(' ');
    if (space != std::string::npos) first.resize(space);
    return (!first.empty() && first[0] == '-' ? "unknown option " : "unexpected argument ") + first;
  }
  const std::string what = error.what();
  const size_t colon = what.find(": ");
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) && colon != std::string::npos &&
      what.find("missing") != std::string::npos) {
    return "option " + what.substr(0, colon) + " needs a value";
  }
  return what;
}

int parseAndRun(std::vector<std::string> args) {
  CLI::App app("A command-line host for " + hostedFormatNames(" and ") + " plug-ins.", "tarnwick");
  app.formatter(std::make_shared<HelpFormatter>());
  // Options are --name and -n on every system: on Windows the parser would
  // take a path that starts with '/' (the current drive's root) for an option.
  // Set before the commands are added, which take it from here.
  app.allow_windows_style_options(false);
  app.footer(toolFooter());
  app.set_help_flag("-h,--help", "show this help");
  bool showVersion = false;
  app.add_flag("--version", showVersion, "show the tool's version");
  // Not in the help: the build makes the manual page and the completion
  // script with them.
  bool printManSections = false, printCompletion = false;
  app.add_flag("--man-sections", printManSections)->group("");
  app.add_flag("--bash-completion", printCompletion)->group("");
  app.require_subcommand(0, 1);

  std::vector<CLI::App*> parts;
  std::vector<CommandRun> runs;
  for (const Command& command : kCommands) {
    CLI::App* part = app.add_subcommand(command.name, command.summary);
    part->set_help_flag("-h,--help", "show this help");
    part->footer("");
    parts.push_back(part);
    runs.push_back(command.define(*part));
  }

  if (args.size() < 2) {
    std::fputs(app.help().c_str(), stderr);
    return kExitUsage;
  }
  const std::string first = args[1];
  bool isCommand = false;
  for (const Command& command : kCommands) isCommand = isCommand || first == command.name;
  if (first != "help" && first[0] != '-' && !isCommand) {
    std::fprintf(stderr, "tarnwick: unknown command '%s'\nTry 'tarnwick --help'.\n", first.c_str());
    return kExitUsage;
  }
  if (first == "help") {
    printOut(app.help());
    return kExitSuccess;
  }

  args = withOneSettingPerOption(std::move(args));
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  const char* commandName = nullptr;
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp&) {
    const CLI::App* asked = &app;
    for (CLI::App* part : parts)
      if (part->parsed()) asked = part;
    printOut(asked->help());
    return kExitSuccess;
  } catch (const CLI::ParseError& error) {
    for (CLI::App* part : parts)
      if (part->parsed()) commandName = part->get_name().c_str();
    if (commandName) {
      std::fprintf(stderr, "tarnwick %s: %s\nTry 'tarnwick %s --help'.\n", commandName,
                   describe(error).c_str(), commandName);
    } else {
      std::fprintf(stderr, "tarnwick: %s\nTry 'tarnwick --help'.\n", describe(error).c_str());
    }
    return kExitUsage;
  }
  if (showVersion) {
    std::printf("%s\n", toolVersion().c_str());
    return kExitSuccess;
  }
  if (printManSections || printCompletion) {
    printOut(printManSections ? manPageSections(app) : bashCompletion(app));
    return kExitSuccess;
  }

  for (size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i]->parsed()) continue;
    const char* name = kCommands[i].name;
    try {
      // The plug-in's code runs within the command: an exit it makes is no
      // success of the tool's.
      const tarnwick::files::ForeignExitGuard exitGuard(("tarnwick " + std::string(name)).c_str());
      return runs[i]();
    } catch (const tarnwick::files::ProtectedFileError& e) {
      std::fprintf(stderr, "tarnwick %s: %s\nTry 'tarnwick %s --help'.\n", name, e.what(), name);
      return kExitUsage;
    } catch (const UsageError& e) {
      std::fprintf(stderr, "tarnwick %s: %s\nTry 'tarnwick %s --help'.\n", name, e.what(), name);
      return kExitUsage;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tarnwick %s: %s\n", name, e.what());
      return kExitFailure;
    }
  }
  std::fputs(app.help().c_str(), stderr);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The narrow arguments hold only what the ANSI code page can; the wide
  // command line holds every name.
  (void)argc;
  (void)argv;
  std::vector<std::string> args = tarnwick::platform::commandLineArguments();
#else
  std::vector<std::string> args(argv, argv + argc);
#endif
  int status = kExitFailure;
  try {
    status = parseAndRun(std::move(args));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarnwick: %s\n", e.what());
  }
  // What the command printed counts only if it arrived: a standard output
  // that cannot take it (a full disk, a closed pipe) fails the command.
  const bool flushed = std::fflush(stdout) == 0;
  const int code = standardOutputError() != 0 ? standardOutputError() : errno;
  if (status == kExitSuccess && (!flushed || std::ferror(stdout))) {
    std::fprintf(stderr, "tarnwick: cannot write standard output: %s\n",
                 flushed && standardOutputError() == 0 ? "a write failed" : std::strerror(code));
    status = kExitFailure;
  }
  return status;
}
