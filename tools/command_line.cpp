/*
 * Supplies what the commands share: help text built from the table of hosted formats, options
 * bound to the caller's variables, validators, and the steps that open a plug-in and read its
 * settings. The raw words go through withOneSettingPerOption first; the parser then runs the
 * validators and fills the bound variables, and a command afterwards calls loadPlugin and
 * parseSettings. loadPlugin goes through requirePlugin, so a plug-in's files are protected before
 * it is opened. Two pieces of state last for the whole run: the first error of standard output,
 * and the plug-in path protected last.
 */
#include "tools/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "files/output_file.h"
#include "host/formats.h"
#include "platform/decimal_text.h"
#include "platform/utf8_paths.h"

#ifdef _WIN32
#include <windows.h>
#endif

#ifndef TARNWICK_PLUGIN_FILE_NAME
#error "the build names the file of our VST 2.4 build, which the tool looks for"
#endif
#ifndef TARNWICK_VERSION
#error "the build gives the project's version"
#endif

namespace tarnwick::tools {

namespace {

// The texts below that list hosted formats take their rows from here, so they agree on the order.
std::vector<const host::HostedFormat*> shownFormats() {
  return host::inShownOrder(host::hostedFormats());
}

// "a, b, c or d".
std::string listed(const std::vector<std::string>& items, const char* last) {
  std::string text;
  // The test for the first item comes before the test for the last, so a single item gets no
  // separator. With " or " as last, two items give "a or b" and three give "a, b or c"; no items
  // give an empty text.
  for (size_t i = 0; i < items.size(); ++i)
    text += (i == 0 ? "" : i + 1 == items.size() ? last : ", ") + items[i];
  return text;
}

}  // namespace

std::string pluginKinds() {
  std::vector<std::string> kinds;
  for (const host::HostedFormat* row : shownFormats()) kinds.emplace_back(row->kinds);
  return listed(kinds, " or ");
}

std::string hostedFormatNames(const char* last) {
  std::vector<std::string> names;
  for (const host::HostedFormat* row : shownFormats())
    names.emplace_back(host::formatName(row->format));
  return listed(names, last);
}

// The caller picks the note by a pointer to member, so one loop serves each kind of note. A row
// whose note is null is left out.
std::string formatNotes(const char* host::HostedFormat::*note) {
  std::string text;
  for (const host::HostedFormat* row : shownFormats())
    if (row->*note) text += wrapped(row->*note, kHelpWidth) + "\n";
  return text + unhostedFormatsText();
}

std::string unhostedFormatsText() {
  std::string text;
  for (const host::PluginFormatNames& names : host::kPluginFormats)
    if (!host::hostedFormat(names.format))
      text += std::string("This build hosts no ") + names.name + " plug-ins.\n";
  return text;
}
// Relative, so that the help, and the manual page made from it, read the same
// from every build folder and installation.
const char* const kDefaultPluginText =
    "the Tarnwick VST 2.4 build beside this tool, else the one in " TARNWICK_INSTALLED_PLUGIN_FOLDER
    "/ from its folder"
#ifdef _WIN32
    ", else the one in the folder the installer recorded"
#endif
    ;

namespace {
// 0 means that no write has failed so far.
int firstStandardOutputError = 0;
}  // namespace

void printOut(const std::string& text, bool flush) {
  // A failed fputs skips the flush, so errno is read with no other call in between. Later failures
  // leave the stored value alone, because the first one holds the reason.
  const bool ok = std::fputs(text.c_str(), stdout) != EOF && (!flush || std::fflush(stdout) == 0);
  if (!ok && firstStandardOutputError == 0) firstStandardOutputError = errno;
}

int standardOutputError() { return firstStandardOutputError; }

// Only a space ends a word: a run of spaces counts as one, and a newline in text is kept as part
// of a word. With width 10, "aaaa bbbb cccc" gives "aaaa bbbb" (4 + 1 + 4 = 9 fits) and then
// "cccc" (9 + 1 + 4 = 14 does not). A word longer than width is not split but gets a line to
// itself. The result has no newline added at its end.
std::string wrapped(const std::string& text, size_t width) {
  std::string out, line, word;
  auto flush = [&] {
    if (word.empty()) return;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    word.clear();
  };
  for (char c : text) {
    if (c == ' ') {
      flush();
    } else {
      word += c;
    }
  }
  // The last word has no space after it to bring it into the line.
  flush();
  return out + line;
}

std::string toolVersion() { return "tarnwick " TARNWICK_VERSION; }

#ifdef _WIN32
namespace {
// The VST 2.4 folder the installer recorded, or empty. Each architecture's
// view of the registry holds the folder of that architecture's plug-in, and
// the tool reads the view it runs in.
std::string recordedPluginFolder() {
  const wchar_t* const key = L"Software\\" TARNWICK_WINDOWS_REGISTRY_KEY;
  const wchar_t* const value = L"" TARNWICK_WINDOWS_VST2_FOLDER_VALUE;
  DWORD size = 0;
  // With no buffer the call only reports the size, in bytes. A value that is absent or not a
  // string fails here.
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size < sizeof(wchar_t))
    return {};
  std::wstring folder(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, folder.data(), &size) !=
      ERROR_SUCCESS)
    return {};
  // The size counts the terminating null too. Left in, it would stand in the middle of the path
  // once the file name is appended.
  folder.resize(wcsnlen(folder.c_str(), size / sizeof(wchar_t)));
  return platform::narrowed(folder);
}
}  // namespace
#endif

std::vector<std::string> defaultPluginPlaces() {
  const std::string self = platform::executablePath();
  // Without a known executable path the search starts from the current folder.
  const std::string dir = self.empty() ? "." : platform::directoryOf(self);
  std::string installed = dir + "/" TARNWICK_INSTALLED_PLUGIN_FOLDER "/" TARNWICK_PLUGIN_FILE_NAME;
#ifdef _WIN32
  // This works on the finished path, so slashes from any of its parts are turned.
  for (char& c : installed)
    if (c == '/') c = '\\';
  std::vector<std::string> places{dir + "\\" TARNWICK_PLUGIN_FILE_NAME, installed};
  const std::string recorded = recordedPluginFolder();
  if (!recorded.empty()) places.push_back(recorded + "\\" TARNWICK_PLUGIN_FILE_NAME);
  return places;
#else
  return {dir + "/" TARNWICK_PLUGIN_FILE_NAME, installed};
#endif
}

std::string defaultPluginPath() {
  for (const std::string& place : defaultPluginPlaces()) {
    bool isFolder = false;
    // The first match wins, so the order of defaultPluginPlaces is the order of preference. A
    // folder that bears the plug-in's file name is passed over.
    if (platform::pathExists(place, &isFolder) && !isFolder) return place;
  }
  return {};
}

void addPluginOption(CLI::App& command, std::string& path) {
  // The default is set before the option is made. The parser keeps a reference to path, so the
  // variable must live until parsing is over.
  path = defaultPluginPath();
  command
      .add_option(
          "--plugin", path,
          wrapped("the plug-in: " + pluginKinds() + " (default: " + kDefaultPluginText + ")"))
      ->type_name("PATH")
      // An empty path stands for "none found" inside the tool.
      ->check(nonEmpty("a path"));
}

void requirePlugin(const std::string& path) {
  if (!path.empty()) {
    // Once is enough for a run.
    static std::string protectedPath;
    // The static starts out empty and path is not, so the first call protects the files. Only the
    // latest path is remembered: a different one is protected in its turn. It is stored after the
    // call, so if protecting throws, the path does not count as done.
    if (protectedPath != path)
      files::protectFromOutput(host::pluginFiles(path), "the plug-in's file");
    protectedPath = path;
    return;
  }
  // Joins the places to follow "neither at", as in "neither at A nor at B".
  std::string places;
  for (const std::string& place : defaultPluginPlaces())
    places += (places.empty() ? "" : " nor at ") + place;
  throw Failure("no --plugin given, and the Tarnwick VST 2.4 build is neither at " + places +
                "; name a plug-in with --plugin PATH");
}

void addJsonOption(CLI::App& command, bool& json, const std::string& what) {
  command.add_flag("--json", json,
                   wrapped("print " + what +
                           " as one JSON document on standard output (fields in the "
                           "README), and the lines for people on standard error"));
}

namespace {

// " (for LV2 also ...)" from the rows that say more of a setting.
std::string settingNotes() {
  std::vector<std::string> notes;
  for (const host::HostedFormat* row : shownFormats())
    if (row->settingNote) notes.emplace_back(row->settingNote);
  return notes.empty() ? "" : " (" + listed(notes, "; ") + ")";
}

}  // namespace

void addSettingsOption(CLI::App& command, std::vector<std::string>& settings,
                       const std::string& purpose) {
  // The option takes one value each time and gathers them all in settings. The form with several
  // values after one --set works only if withOneSettingPerOption has rewritten the words before
  // parsing.
  command
      .add_option("--set", settings,
                  wrapped("set a parameter: NAME is the name in any letter case, a prefix that "
                          "fits one parameter only, or the index; VALUE goes from 0 to 1" +
                          settingNotes() +
                          ". "
                          "Repeatable, and one --set may be followed by several settings (each a "
                          "NAME=VALUE with a number for VALUE; any other word is a file name). " +
                          purpose))
      ->type_name("NAME=VALUE ...")
      ->expected(1)
      // One value per --set: the parser would take the files after it too.
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

namespace {
// A word that can follow a --set as a further setting: NAME=VALUE with a
// number for VALUE. Any other word, such as a file name with an '=' in it,
// is left to be what it is.
bool isSetting(const std::string& word) {
  // The last '=' splits the word, so a name may hold one itself: "a=b=0.5" has the value "0.5". A
  // leading '-' marks an option, so "--gain=0.5" is not taken for a setting.
  const size_t eq = word.rfind('=');
  return eq != std::string::npos && eq > 0 && word[0] != '-' &&
         platform::parsedDecimal(word.substr(eq + 1));
}
}  // namespace

// Turns "--set a=0.1 b=0.2 in.wav" into "--set a=0.1 --set b=0.2 in.wav". A word that is no
// setting ends the run, so a NAME=VALUE after in.wav would stay a plain argument.
std::vector<std::string> withOneSettingPerOption(std::vector<std::string> args) {
  std::vector<std::string> out;
  bool inSettings = false;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // From "--" on, words are copied unchanged, even those that look like settings or read
    // "--set".
    if (optionsEnded || arg == "--") {
      optionsEnded = true;
      inSettings = false;
      out.push_back(arg);
    } else if (arg == "--set") {
      // The word after a bare --set is its value, whatever it holds.
      out.push_back(arg);
      // Advancing i here keeps the value from being examined as a word of its own. A --set at the
      // very end is passed on without one.
      if (i + 1 < args.size()) out.push_back(args[++i]);
      inSettings = true;
    } else if (arg.rfind("--set=", 0) == 0) {
      out.push_back(arg);
      inSettings = true;
    } else if (inSettings && isSetting(arg)) {
      out.emplace_back("--set");
      out.push_back(arg);
    } else {
      inSettings = false;
      out.push_back(arg);
    }
  }
  return out;
}

CLI::Validator nonEmpty(const std::string& what) {
  // The validator outlives this call, so it holds its own copy of what. An empty result means that
  // the value is accepted.
  return CLI::Validator(
      [what](std::string& value) {
        return value.empty() ? "takes " + what + ", not an empty text" : "";
      },
      "");
}

void requireFileNames(const std::vector<std::string>& names,
                      const std::vector<std::string>& roles) {
  // Without roles nothing is checked; roles.size() - 1 would wrap around then.
  for (size_t i = 0; i < names.size() && !roles.empty(); ++i)
    if (names[i].empty())
      throw UsageError(roles[std::min(i, roles.size() - 1)] +
                       " is an empty name (\"\"); give a file name");
}

CLI::Validator wholeNumber(long long lowest, long long highest) {
  return CLI::Validator(
      [lowest, highest](std::string& text) -> std::string {
        // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
        // refuse a good number. On overflow it returns the nearest limit, which the range test
        // alone could let through. The end pointer catches trailing text such as "12x", and an
        // empty text needs its own test because its end is a null too.
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || errno == ERANGE || v < lowest || v > highest) {
          return "takes a whole number from " + std::to_string(lowest) + " to " +
                 std::to_string(highest) + ", not '" + text + "'";
        }
        return {};
      },
      "");
}

CLI::Validator decimalNumber(std::optional<double> lowest) {
  return CLI::Validator(
      [lowest](std::string& text) -> std::string {
        const std::optional<double> v = platform::parsedDecimal(text);
        // The lowest value itself is accepted. Infinities and NaN are refused even when no lowest
        // is given.
        if (v && std::isfinite(*v) && (!lowest || *v >= *lowest)) return {};
        return lowest ? "takes a number of " + platform::generalText(*lowest) + " or more, not '" +
                            text + "'"
                      : "takes a number, not '" + text + "'";
      },
      "");
}

namespace {
// One template serves double and std::optional<double>. The callback holds a reference to value,
// which must therefore outlive the parsing.
template <typename Target>
CLI::Option* addDecimal(CLI::App& command, const std::string& name, Target& value,
                        const std::string& description, const CLI::Validator& check) {
  // The parser's own reading of numbers follows the C library's locale.
  return command
      .add_option_function<std::string>(
          name,
          [&value](const std::string& text) {
            // The parser runs check before this callback, so NAN is stored only if check accepts a
            // text that is no decimal number.
            value = platform::parsedDecimal(text).value_or(NAN);
          },
          description)
      ->check(check);
}
}  // namespace

// The optional stays empty when the option is not given, which lets a command tell that apart from
// any number.
CLI::Option* addDecimalOption(CLI::App& command, const std::string& name,
                              std::optional<double>& value, const std::string& description,
                              const CLI::Validator& check) {
  return addDecimal(command, name, value, description, check);
}

CLI::Option* addDecimalOption(CLI::App& command, const std::string& name, double& value,
                              const std::string& description, const CLI::Validator& check) {
  return addDecimal(command, name, value, description, check);
}

std::unique_ptr<host::Plugin> loadPlugin(const std::string& path) {
  std::string error;
  // Comes before the opening, so an empty path ends in the message that lists the places searched.
  requirePlugin(path);
  std::unique_ptr<host::Plugin> plugin = host::openPlugin(path, error);
  if (!plugin) throw Failure(error);
  return plugin;
}

std::vector<host::ParameterSetting> parseSettings(host::Plugin& plugin,
                                                  const std::vector<std::string>& settings) {
  std::vector<host::ParameterSetting> parsed;
  std::string error;
  // A bad setting is a fault of the command line, so it ends in status 2, while a plug-in that
  // does not load ends in status 1.
  if (!host::parseSettings(plugin, settings, parsed, error)) throw UsageError(error);
  return parsed;
}

}  // namespace tarnwick::tools
