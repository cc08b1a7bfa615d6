#pragma once
// The validator's report: a line per check (PASS, FAIL with the reason, or
// SKIP with why) and a closing summary that names the subject and the seed,
// so that a run can be repeated.

#include <cstdint>
#include <string>

#include "validator/check.h"

namespace tarnwick::validator {

// There is one report per process: a crash or a hang may end the process
// from a signal handler, which reaches the report's counts through static
// storage only.
class Report {
 public:
  Report(const std::string& subject, uint64_t seed);

  // Prints the check's line and counts it.
  void add(const std::string& name, const Outcome& outcome);
  int failed() const;
  // Prints the summary line.
  void summary();

  // For a crash or a hang in this process: prints the running check's
  // failure and the summary, which says that validation stopped, with
  // nothing but the platform's raw write, and ends the process with status 1.
  [[noreturn]] static void stop(const char* check, const char* reason, const char* step);
};

}  // namespace tarnwick::validator
