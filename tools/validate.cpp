// tarnwick validate: the command line of the validator (validator/), which
// puts any VST 2.4, VST3, CLAP or LV2 plug-in through a host's checks.
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "files/output_file.h"
#include "host/formats.h"
#include "host/plugin.h"
#include "platform/decimal_text.h"
#include "platform/document_output.h"
#include "report/document.h"
#include "report/plugin_facts.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "validator/format_checks.h"
#include "validator/validator.h"

namespace tarnwick::tools {

namespace {

// Sets up the validate command and carries it out. defineValidate binds each command-line option
// to a field of one shared ValidateOptions and returns the function that runs once parsing is
// over. That function hands the options to runValidate, which either lists the checks or passes
// the run's options to the validator and turns its results into a JSON document, a JUnit file and
// an exit status. Mistakes in what the user asked for leave as a UsageError, thrown before any
// result is written. The text below is a shape whose two marks validateAbout fills in.
constexpr const char* kValidateAboutShape =
    "Puts a @NAMES@ plug-in through a validator's checks and\n"
    "prints one line per check (PASS, FAIL with the reason, SKIP where a check\n"
    "does not apply, or WARN with what the plug-in does that a host should know\n"
    "of but no rule forbids, which fails nothing) and a summary. A .vst3\n"
    "bundle or file, or a module exporting the VST3 factory, is validated as\n"
    "VST3; a .clap file, or a module exporting clap_entry, as CLAP; any other\n"
    "module as VST 2.4.\n"
    "\n"
    "@FORMATS@"
    "\n"
    "No plug-in code runs in the tool's own process: the checks run in a child\n"
    "process that holds the plug-in, most of them in a child of that one's own. A\n"
    "crash, a hang or an exit in the plug-in is reported as the failure of the\n"
    "check that caused it, with the step it was at; where that check is one whose\n"
    "effects the later ones need (loading, reading what the plug-in is), the run\n"
    "stops there, and the summary says so.\n"
    "\n"
    "Output must be finite everywhere; for Tarnwick it must also stay within -1 to 1\n"
    "(one 32-bit float step either side allowed), and --max-output sets such a bound\n"
    "for any plug-in.\n"
    "\n"
    "--list prints the checks of the plug-in's format, one a line with what it\n"
    "proves (with --json as a document), and runs none; without --plugin, those\n"
    "of every format, under its name. Only the plug-in's format is looked at.\n"
    "--only PATTERN runs only the checks whose names hold PATTERN (in any case;\n"
    "with several, those any of them matches), --skip PATTERN leaves out those\n"
    "that hold it; both may be given more than once, and with --list narrow the\n"
    "listing. The checks the others need (loading, reading the plug-in,\n"
    "unloading; \"always runs\" in the listing) run whatever they say. A pattern\n"
    "that matches none of the format's checks is a usage error, and nothing runs.\n"
    "Each check draws its random choices from --seed and its own name, so it\n"
    "makes the same ones whichever other checks run.\n"
    "\n"
    "With --json the results go to standard output as one JSON document, and the\n"
    "lines to standard error. --junit FILE writes them as JUnit XML as well, once\n"
    "the run is over ('-' for standard output, the lines then going to standard\n"
    "error). With --in-process every check runs in the tool's own process, and a\n"
    "crash, a hang or an exit there ends the run at once: it writes no JUnit file,\n"
    "but its JSON document says that it stopped.\n"
    "\n"
    "Exit status: 0 if no check failed, 1 if any failed or a file could not be\n"
    "written, 2 on a usage error.";

// The help, with each hosted format's checks put in, a paragraph each.
std::string validateAbout() {
  std::vector<std::string> paragraphs;
  for (const validator::FormatChecks* row : host::inShownOrder(validator::formatChecks()))
    paragraphs.emplace_back(row->help);
  if (const std::string unhosted = unhostedFormatsText(); !unhosted.empty())
    paragraphs.push_back(unhosted);
  // CLAP's help ends in a newline of its own, so one more between two paragraphs leaves a blank
  // line. The newline after @FORMATS@ in the shape does the same after the last paragraph.
  std::string formats;
  for (const std::string& paragraph : paragraphs)
    formats += (formats.empty() ? "" : "\n") + paragraph;
  std::string text = kValidateAboutShape;
  // The 9 and 7 are the lengths of the marks, and must change with them. Each mark must stay in
  // the shape: if find returned npos, replace would throw std::out_of_range. find takes the first
  // match, and @NAMES@ stands ahead of the inserted formats, so nothing in their text can be taken
  // for it.
  text.replace(text.find("@FORMATS@"), 9, formats);
  text.replace(text.find("@NAMES@"), 7, hostedFormatNames(" or "));
  return text;
}

// What parsing fills in. The options are bound to these fields by reference, so the object must
// stay where it is from defineValidate until the command has run.
struct ValidateOptions {
  validator::Options run;
  bool json = false;
  bool list = false;
  // Set only when the command runs, from the option's count, as the count means nothing before
  // parsing.
  bool pluginGiven = false;  // --plugin named one
  std::string junit;         // the JUnit file's path; empty for none
};

// Shared by the listing and the run, so a pattern that matches nothing is refused with the same
// words in both. It doesn't return: callers go on as if the patterns were good.
[[noreturn]] void unknownPatterns(const std::vector<std::string>& patterns) {
  std::string named;
  for (const std::string& p : patterns) named += (named.empty() ? "" : ", ") + p;
  throw UsageError("no check matches " + named);
}

// The checks of the plug-in's format (of every format without --plugin),
// those of the selection only when it is given, each with what it proves.
// The plug-in is only looked at for its format.
int listChecks(const ValidateOptions& options) {
  const validator::Options& run = options.run;
  // Refused before the plug-in is looked at, as a listing has no results to write.
  if (!options.junit.empty()) throw UsageError("--list writes no JUnit file");
  // Starts with every listed format and narrows to one when a plug-in is given, so that formats[0]
  // below is that plug-in's format.
  std::vector<host::PluginFormat> formats = validator::listedFormats();
  if (options.pluginGiven) {
    requirePlugin(run.pluginPath);
    const validator::FoundFormat found = validator::findFormat(run);
    if (!found.failure.empty())
      throw Failure("cannot tell the format of " + run.pluginPath + ": " + found.failure);
    formats = {found.format};
  }
  report::Json document = report::document(toolVersion());
  if (options.pluginGiven)
    document["plugin"] = report::identityJson(formats[0], run.pluginPath, nullptr);
  report::Json listed = report::Json::array();
  std::string text;
  // Takes the name of every check, those the selection leaves out too, since a pattern can only be
  // called unmatched against the full list. Without --plugin the names of all formats gather here,
  // so a pattern that fits a check of just one format is accepted.
  std::vector<std::string> names;
  for (host::PluginFormat format : formats) {
    report::Json checks = report::Json::array();
    text += std::string(host::formatName(format)) + " checks:\n";
    for (const validator::ListedCheck& check : validator::checkList(format, run.quick)) {
      names.push_back(check.name);
      // A needed check is listed whatever the selection says, as it also runs whatever the
      // selection says. The name is recorded above this line, so a skipped check still counts as
      // matched.
      if (!check.needed && !run.selection.takes(check.name)) continue;
      text +=
          "  " + check.name + ": " + check.proves + (check.needed ? " (always runs)" : "") + "\n";
      checks.push_back(
          {{"name", check.name}, {"proves", check.proves}, {"alwaysRuns", check.needed}});
    }
    // A format is added even if the selection left none of its checks; its array is then empty and
    // its heading stands alone in the text.
    listed.push_back({{"format", host::formatKey(format)}, {"checks", std::move(checks)}});
  }
  // Comes after the loop, when all names are known, and before the output, so a wrong pattern
  // prints no part of a listing.
  if (std::vector<std::string> unmatched = run.selection.unmatched(names); !unmatched.empty())
    unknownPatterns(unmatched);
  document["formats"] = std::move(listed);
  // Both forms were built in the loop and one is printed. The temporary string behind c_str()
  // lives until the whole expression ends, so after fputs has read it.
  std::fputs(options.json ? report::documentText(document).c_str() : text.c_str(), stdout);
  return kExitSuccess;
}

int runValidate(ValidateOptions& options) {
  validator::Options& run = options.run;
  if (options.list) return listChecks(options);
  // Comes after the listing has branched off, because a listing may do without a plug-in and a run
  // may not.
  requirePlugin(run.pluginPath);
  // Both documents on one stream would leave neither readable, so this is refused before anything
  // starts.
  if (options.json && options.junit == "-")
    throw UsageError("--json and --junit - cannot both have standard output");
  // A child started for one check reports to its parent alone.
  const bool documents = run.childRole.empty();
  std::optional<files::OutputFile> junit;
  // The file object is made before the run, but open, write and commit are called after it, so a
  // run that ends in an exception never gets to write results.
  if (documents && !options.junit.empty()) junit.emplace(options.junit);
  std::optional<platform::DocumentOutput> documentOutput;
  // Needed in the two cases where a document goes to standard output, which must then be kept free
  // of the lines printed for each check.
  if (documents && (options.json || options.junit == "-")) documentOutput.emplace();
  // For JSON alone: the validator gets the descriptor and the tool's version ahead of the run, so
  // that a run that stops midway can still leave a document. JUnit on standard output gets no such
  // thing.
  if (documentOutput && options.json) {
    run.stopDocument = documentOutput->descriptor();
    run.tool = toolVersion();
  }
  validator::Results results;
  const validator::Verdict verdict = validator::validate(run, &results);
  // Must come before the fputs below and before JUnit is written to standard output, as the run's
  // lines are over and the documents follow.
  if (documentOutput) documentOutput->release();
  // Thrown before either document is written, so a pattern that matches nothing leaves no empty
  // results behind.
  if (verdict == validator::Verdict::UnknownPattern) unknownPatterns(results.unmatchedPatterns);
  if (options.json)
    std::fputs(report::documentText(validator::resultsJson(results, toolVersion())).c_str(),
               stdout);
  if (junit) {
    const std::string xml = validator::junitXml(results, toolVersion());
    junit->open();
    junit->write(std::vector<uint8_t>(xml.begin(), xml.end()));
    junit->commit();
  }
  // UnknownPattern has already thrown, so whatever else is not Passed gives the failing status.
  return verdict == validator::Verdict::Passed ? kExitSuccess : kExitFailure;
}

// The remainder keeps the seed between 0 and 1000000006, which --seed accepts when the number is
// typed back to repeat a run.
uint64_t clockSeed() {
  return static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) %
         1000000007ull;
}

CLI::Validator positiveNumber() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        // Text that is no number becomes NaN, for which v > 0 is false, so !(v > 0) refuses it
        // along with zero and negatives. For example \"0.5\" passes, while \"0\", \"-1\" and
        // \"abc\" get the message. An empty return tells CLI11 that the value is good.
        const double v = platform::parsedDecimal(value).value_or(NAN);
        if (!(v > 0) || !std::isfinite(v)) return "takes a positive number, not '" + value + "'";
        return {};
      },
      "");
}

}  // namespace

CommandRun defineValidate(CLI::App& command) {
  // The options and the --in-process callback point into this object without owning it. The
  // function returned at the end holds the shared pointer, so the caller must keep that function
  // until parsing and the run are over.
  auto all = std::make_shared<ValidateOptions>();
  validator::Options* options = &all->run;
  // Set before parsing, so that a --seed on the command line replaces it.
  options->seed = clockSeed();
  command.footer(validateAbout());
  addPluginOption(command, options->pluginPath);
  CLI::Option* plugin = command.get_option("--plugin");
  command.add_flag("--list", all->list,
                   wrapped("list the checks of the plug-in's format (with no --plugin, of every "
                           "format) with what each proves, and run none"));
  command
      .add_option("--seed", options->seed,
                  wrapped("seed for the random choices (default: from the clock; the summary "
                          "names it, so a run can be repeated)"))
      ->type_name("N")
      ->check(wholeNumber(0, LLONG_MAX));
  // --only and --skip: the same kind of pattern, for what is run and what is left out.
  const auto addPatternOption = [&](const char* name, std::vector<std::string>& patterns,
                                    const char* what) {
    // One value for each use, with extra arguments off, keeps an option from swallowing the words
    // after it, and TakeAll adds up repeated uses: \"--only a --only b\" gives the list a, b.
    command
        .add_option(name, patterns,
                    wrapped(std::string(what) +
                            " the checks whose names hold PATTERN, in any case (repeatable)"))
        ->type_name("PATTERN")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(nonEmpty("a pattern"));
  };
  addPatternOption("--only", options->selection.only, "run only");
  addPatternOption("--skip", options->selection.skip, "leave out");
  command.add_flag("--quick", options->quick,
                   wrapped("fewer rates, block sizes, instances and iterations"));
  addDecimalOption(command, "--max-output", options->maxOutput,
                   wrapped("fail output whose magnitude exceeds X"), positiveNumber())
      ->type_name("X");
  // From one second to a day; zero is refused, so the limit can't be turned off this way.
  command
      .add_option("--timeout", options->timeoutSeconds,
                  wrapped("fail a check that takes longer than S seconds (default 120)"))
      ->type_name("S")
      ->check(wholeNumber(1, 86400));
  command
      .add_option("--load-timeout", options->loadTimeoutSeconds,
                  wrapped("fail the loading of the plug-in, or the reading of what it is, if it "
                          "takes longer than S seconds, and stop the run (default " +
                          platform::fixedText(host::kDefaultLoadTimeoutSeconds, 0) +
                          ", or the --timeout if that is shorter)"))
      ->type_name("S")
      ->check(wholeNumber(1, 86400));
  addJsonOption(command, all->json, "the results");
  command
      .add_option("--junit", all->junit,
                  wrapped("also write the results as JUnit XML to FILE ('-': standard output)"))
      ->type_name("FILE")
      ->check(nonEmpty("a path"));
  // The option says the opposite of the field it changes, hence a callback that clears
  // childProcesses rather than a plain flag.
  command.add_flag_callback(
      "--in-process", [options] { options->childProcesses = false; },
      wrapped("run every check in this process; by default each check runs in a child "
              "process of its own, so that a crash fails one check and the run goes on"));
  // Not in the help: the validator starts this program again with it.
  command.add_option(validator::kChildCheckOption, options->childRole)->group("");
  // Captures all by value to keep the options alive, and asks for the count here because only
  // after parsing does it tell whether --plugin was given.
  return [all, plugin] {
    all->pluginGiven = plugin->count() > 0;
    return runValidate(*all);
  };
}

}  // namespace tarnwick::tools
