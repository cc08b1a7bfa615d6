#pragma once
// What every command of the tool shares: its exit statuses, its two kinds of
// error, the options that name a plug-in and its settings, and loading the
// plug-in a command works on.

#include <CLI/CLI.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/formats.h"
#include "host/parameter_lookup.h"
#include "host/plugin.h"

namespace tarnwick::tools {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // a check failed, or the work could not be done
inline constexpr int kExitUsage = 2;    // the command line is wrong

// The command line asks for something that cannot be: exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The work failed (a file cannot be read, the plug-in will not load): status 1.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes text to standard output, flushed if asked. The reason the first
// write that failed gave is kept: text longer than the stream's buffer goes
// out before the run's final flush, which then has no reason to give.
void printOut(const std::string& text, bool flush = false);
// That reason (an errno value), or 0.
int standardOutputError();

// Where option descriptions start in the help, and the width they wrap to.
inline constexpr size_t kOptionColumn = 26;
inline constexpr size_t kHelpWidth = 80;

// text broken at spaces into lines of at most width characters; by default
// those that fit beside the option column.
std::string wrapped(const std::string& text, size_t width = kHelpWidth - kOptionColumn);

// What --plugin takes, and where the tool finds a plug-in without it, in the
// help's words.
// What --plugin takes, from the table of hosted formats: "a VST 2.4 module, ...".
std::string pluginKinds();
// "VST 2.4, VST3, CLAP and LV2" (last " and ") or "... or LV2": the formats
// this build hosts.
std::string hostedFormatNames(const char* last);
// A hosted format's note of the kind given (e.g. &HostedFormat::renderNote),
// a paragraph each, then a line for each format this build does not host.
std::string formatNotes(const char* host::HostedFormat::*note);
// "This build hosts no LV2 plug-ins.", a line for each format it does not host.
std::string unhostedFormatsText();
extern const char* const kDefaultPluginText;

// "tarnwick" and the tool's version, as --version and info print it.
std::string toolVersion();

// Where the tool looks for our own VST 2.4 build when no --plugin is given:
// beside itself (the build tree), then where an installation puts it relative
// to the tool (bin/ and lib/vst/ under one prefix, or VST2\ below the tool's
// folder on Windows), and on Windows then in the folder the installer
// recorded.
std::vector<std::string> defaultPluginPlaces();

// The first of those places that holds the plug-in, or empty if none does.
std::string defaultPluginPath();

// --plugin PATH, defaulting to defaultPluginPath().
void addPluginOption(CLI::App& command, std::string& path);

// Throws a Failure naming every place looked in when path is empty: no
// --plugin was given and none of the default places holds the plug-in.
// Otherwise makes the plug-in's files (host::pluginFiles) no output of the
// run: every command calls it before it makes an output.
void requirePlugin(const std::string& path);

// --json: the command's document on standard output, its lines for people
// on standard error. `what` names what the document holds.
void addJsonOption(CLI::App& command, bool& json, const std::string& what);

// --set NAME=VALUE ..., repeatable. `purpose` ends the option's description.
void addSettingsOption(CLI::App& command, std::vector<std::string>& settings,
                       const std::string& purpose);

// One --set may be followed by several settings: the words after it that are
// NAME=VALUE with a number for VALUE (a file name is not). Rewrites them as one --set each, which
// is the form the parser takes, before parsing.
std::vector<std::string> withOneSettingPerOption(std::vector<std::string> args);

// Refuses an empty value: what an option that names a file takes ("a path",
// "a folder") is said in the message.
CLI::Validator nonEmpty(const std::string& what);

// Throws a UsageError for an empty name among the files of the command
// line, naming it by its role (roles[i], the last role for those past it).
void requireFileNames(const std::vector<std::string>& names, const std::vector<std::string>& roles);

// Accepts a whole number from lowest to highest, and says so otherwise.
CLI::Validator wholeNumber(long long lowest, long long highest);

// Accepts a finite decimal number (a point, whatever the locale), of at least
// lowest if given, and says so otherwise in the words of what was given.
CLI::Validator decimalNumber(std::optional<double> lowest = std::nullopt);

// An option that takes such a number, checked by check, into value. The
// number is read by the tool itself, the same in every locale.
CLI::Option* addDecimalOption(CLI::App& command, const std::string& name,
                              std::optional<double>& value, const std::string& description,
                              const CLI::Validator& check);
CLI::Option* addDecimalOption(CLI::App& command, const std::string& name, double& value,
                              const std::string& description, const CLI::Validator& check);

using host::kMaxListedParameters;

// Loads the plug-in, of whichever format, and creates one instance, or
// throws a Failure.
std::unique_ptr<host::Plugin> loadPlugin(const std::string& path);

// The settings checked against the plug-in's parameters; throws a UsageError
// for the first that names no parameter or has a bad value.
std::vector<host::ParameterSetting> parseSettings(host::Plugin& plugin,
                                                  const std::vector<std::string>& settings);

}  // namespace tarnwick::tools
