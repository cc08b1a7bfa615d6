#pragma once
// The validator's report: a line per check (PASS, FAIL with the reason, SKIP
// with why, or WARN with what) and a closing summary that names the subject and the seed,
// so that a run can be repeated; and the results the lines are printed from,
// for the run's documents.

#include <cstdint>
#include <string>

#include "validator/check.h"
#include "validator/results.h"

namespace tarnwick::validator {

// There is one report per process: a crash or a hang may end the process
// from a signal handler, which reaches the report's results through static
// storage only.
class Report {
 public:
  // results holds the subject; its checks are added here.
  explicit Report(Results results);
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // A run that stops writes its JSON document, naming tool, to the
  // descriptor (the real standard output) as it ends.
  void keepStopDocument(int descriptor, const std::string& tool);
  void identify(const host::PluginIdentity& identity) { results_.identity = identity; }
  void setFormat(host::PluginFormat format) { results_.format = format; }

  // Before a check runs: readies the stop document for its crash or hang.
  void begin(const std::string& name);
  // Prints the check's line and counts it.
  void add(const std::string& name, const Outcome& outcome, double seconds);
  // The same for the check a crash, a hang or an end of the process stopped
  // the run in (it has no time), and the run is stopped.
  void addStopped(const std::string& name, const Outcome& outcome);
  int failed() const { return results_.count(Outcome::Fail); }
  const Results& results() const { return results_; }
  // Prints the summary line, which says whether the run stopped.
  void summary();

  // The step the running check is at, for the stop document's reason.
  static void noteStep(const std::string& step);
  // For a crash or a hang in this process: prints the running check's
  // failure and the summary, which says that validation stopped, with
  // nothing but the platform's raw write, writes the stop document if one is
  // kept, and ends the process with status 1.
  [[noreturn]] static void stop(const char* check, const char* reason, const char* step);

 private:
  static void printLine(const CheckResult& check);

  Results results_;
  std::string tool_;
};

}  // namespace tarnwick::validator
