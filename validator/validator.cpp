/*
 * Ties the public entry points to one format's table of checks and to the supervisor that runs it.
 * The options become supervisor settings, the format is found either by the supervisor's search or
 * inside this process, and the selection's patterns are held against that format's check names.
 * Then the table's run function goes to the supervisor as a callback, or the run is stopped at the
 * first check when the format could not be found. The verdict comes from finish, and the results
 * are read after it.
 */
#include "validator/validator.h"

#include <algorithm>
#include <vector>

#include "host/formats.h"
#include "host/plugin.h"
#include "validator/format_checks.h"

namespace tarnwick::validator {
namespace {

// A linear search over the table by format. The returned reference is to the table's own row, so
// callers may use it without keeping anything alive.
const FormatChecks& checksOf(host::PluginFormat format) {
  for (const FormatChecks* row : formatChecks())
    if (row->format == format) return *row;
  // Every hosted format has its checks; formatOf gives only hosted formats.
  return *formatChecks().back();
}

}  // namespace

std::vector<host::PluginFormat> listedFormats() {
  std::vector<host::PluginFormat> formats;
  // The rows are put in shown order before their formats are taken, so a listing need not follow
  // the order of the table that checksOf searches.
  for (const FormatChecks* row : host::inShownOrder(formatChecks())) formats.push_back(row->format);
  return formats;
}

// Only quick is set in these settings; the seed and the output bound keep their defaults, because
// listing a table runs nothing that would use them.
std::vector<ListedCheck> checkList(host::PluginFormat format, bool quick) {
  Settings settings;
  settings.quick = quick;
  return checksOf(format).list(settings);
}

namespace {

SupervisorSettings supervisorSettings(const Options& options) {
  SupervisorSettings supervision;
  supervision.subject = options.pluginPath;
  supervision.seed = options.seed;
  supervision.quick = options.quick;
  supervision.timeoutSeconds = options.timeoutSeconds;
  // An explicit load limit wins even when it is longer than the check limit: 30 with a check limit
  // of 10 gives 30. With none given, a positive check limit caps the default, so 10 gives the
  // smaller of 10 and the default. With neither positive, the default stands.
  supervision.loadTimeoutSeconds =
      options.loadTimeoutSeconds > 0 ? options.loadTimeoutSeconds
      : options.timeoutSeconds > 0
          ? std::min(host::kDefaultLoadTimeoutSeconds, options.timeoutSeconds)
          : host::kDefaultLoadTimeoutSeconds;
  supervision.childProcesses = options.childProcesses;
  supervision.childRole = options.childRole;
  supervision.selection = options.selection;
  return supervision;
}

}  // namespace

FoundFormat findFormat(const Options& options) {
  return findFormat(options.pluginPath, supervisorSettings(options));
}

Verdict validate(const Options& options, Results* results) {
  SupervisorSettings supervision = supervisorSettings(options);
  // With every check in this process, the format is found there too, once
  // the supervisor guards it.
  const bool here = !options.childProcesses && options.childRole.empty();
  // In this process the fallback format is only a placeholder: it gives the supervisor a format to
  // start with and supplies the name of the first check until findFormatHere replaces it.
  FoundFormat found;
  if (here)
    found.format = host::fallbackFormat().format;
  else
    found = findFormat(options.pluginPath, supervision);
  // Set before the supervisor is built from these settings; until here the format in them is not
  // the one found.
  supervision.format = found.format;
  Supervisor supervisor(supervision);
  if (options.stopDocument >= 0) supervisor.keepStopDocument(options.stopDocument, options.tool);
  if (here)
    found.format = supervisor.findFormatHere(options.pluginPath,
                                             checkList(found.format, options.quick).front().name);
  const host::PluginFormat format = found.format;
  // A pattern that matches none of the format's checks is the user's slip,
  // told before any check runs.
  std::vector<std::string> names;
  // The names must come from the format just found, not from the placeholder, or a valid pattern
  // could be reported as unmatched.
  for (const ListedCheck& check : checkList(format, options.quick)) names.push_back(check.name);
  if (std::vector<std::string> unmatched = options.selection.unmatched(names); !unmatched.empty()) {
    if (results) results->unmatchedPatterns = std::move(unmatched);
    return Verdict::UnknownPattern;
  }
  supervisor.announce("Validating " + options.pluginPath + " as " + host::formatName(format) +
                      " (seed " + std::to_string(supervisor.seed()) +
                      (options.quick ? ", quick" : "") + ")");
  Settings settings;
  settings.seed = supervisor.seed();
  settings.quick = options.quick;
  settings.maxOutput = options.maxOutput;
  // A failure to find the format is reported under the name of the first check, so it shows up in
  // the results like a failed check instead of ending the run without one.
  if (found.failure.empty())
    supervisor.runChecks([&] { checksOf(format).run(supervisor, settings, options.pluginPath); });
  else
    supervisor.stopAt(checkList(format, options.quick).front().name, found.failure);
  const bool passed = supervisor.finish();
  // Assigned only after finish. This replaces the whole of the caller's results, so nothing put
  // there earlier survives.
  if (results) *results = supervisor.results();
  return passed ? Verdict::Passed : Verdict::Failed;
}

}  // namespace tarnwick::validator
