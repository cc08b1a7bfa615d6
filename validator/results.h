#pragma once
// What a validation run found: the subject, each check's outcome and time,
// and whether a crash or a hang stopped the run. The report's lines, the
// JSON document and the JUnit file are all made from it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "report/document.h"
#include "validator/check.h"

namespace tarnwick::validator {

struct CheckResult {
  std::string name;
  Outcome outcome;
  std::optional<double> seconds;  // none for the check a stop cut short
};

struct Results {
  std::string path;
  host::PluginFormat format = host::PluginFormat::Vst2;
  // Who the plug-in says it is, once the check that reads it has run.
  std::optional<host::PluginIdentity> identity;
  uint64_t seed = 0;
  bool quick = false;
  std::vector<CheckResult> checks;
  bool stopped = false;  // a crash or a hang in the validator's own process ended the run
  // Not in the documents: the selection's patterns that matched no check,
  // each after its option ("--skip PATTERN").
  std::vector<std::string> unmatchedPatterns;

  int count(Outcome::Kind kind) const;
};

// The document: schema, tool, "plugin" (path, format, identity), seed,
// quick, each check's name, result ("pass", "fail", "skip" or "warn"),
// reason and seconds, the counts and whether the run stopped.
report::Json resultsJson(const Results& results, const std::string& tool);

// The results as JUnit XML: one test suite named after the plug-in (its
// path while its name is unknown), one test case per check, its class name
// the format's key; a warning is a passed test case with its text, after
// "warning: ", as its output.
std::string junitXml(const Results& results, const std::string& tool);

}  // namespace tarnwick::validator
