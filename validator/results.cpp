/*
 * Turns the outcome of a validation run into its two written forms, a JSON value and a JUnit XML
 * string. Both functions walk the same list of checks in the order they were added and take their
 * totals from Results::count, so the two forms agree. Neither changes the results, which lets
 * Report::begin make a document from a copy holding a check that has not finished. The subject's
 * identity and a check's time may be missing, and each form has its own way to show that.
 */
#include "validator/results.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/decimal_text.h"
#include "report/plugin_facts.h"
#include "report/xml_text.h"

namespace tarnwick::validator {
namespace {

const char* resultKey(Outcome::Kind kind) {
  switch (kind) {
    case Outcome::Pass:
      return "pass";
    case Outcome::Fail:
      return "fail";
    case Outcome::Skip:
      return "skip";
    case Outcome::Warn:
      return "warn";
  }
  // Reached only by a value outside the enumerators, which then counts as a failure rather than a
  // pass.
  return "fail";
}

using report::xmlText;

std::string attribute(const char* name, const std::string& value) {
  return report::xmlAttribute(name, value);
}

std::string secondsText(double seconds) { return platform::fixedText(seconds, 3); }

}  // namespace

// Counts afresh on each call, adding the comparison as 0 or 1. Report::stop calls this after a
// crash or a hang, so it must go on working without allocating.
int Results::count(Outcome::Kind kind) const {
  int n = 0;
  for (const CheckResult& c : checks) n += c.outcome.kind == kind;
  return n;
}

// Report::begin splits the text of this document at the last occurrence of its reason mark, so
// nothing written after the checks may repeat a check's reason.
report::Json resultsJson(const Results& r, const std::string& tool) {
  report::Json d = report::document(tool);
  d["plugin"] = report::identityJson(r.format, r.path, r.identity ? &*r.identity : nullptr);
  d["seed"] = r.seed;
  d["quick"] = r.quick;
  report::Json checks = report::Json::array();
  for (const CheckResult& c : r.checks) {
    // Seconds are rounded to whole microseconds, 0.12345678 becoming 0.123457; a check without a
    // time gets null, not 0.
    checks.push_back({{"name", c.name},
                      {"result", resultKey(c.outcome.kind)},
                      {"reason", c.outcome.text},
                      {"seconds", c.seconds ? report::Json(std::round(*c.seconds * 1e6) / 1e6)
                                            : report::Json()}});
  }
  d["checks"] = std::move(checks);
  d["counts"] = {{"checks", r.checks.size()},
                 {"passed", r.count(Outcome::Pass)},
                 {"failed", r.count(Outcome::Fail)},
                 {"skipped", r.count(Outcome::Skip)},
                 {"warnings", r.count(Outcome::Warn)}};
  d["stopped"] = r.stopped;
  return d;
}

std::string junitXml(const Results& r, const std::string& tool) {
  double total = 0;
  for (const CheckResult& c : r.checks) total += c.seconds.value_or(0);
  // Shared by the outer element and its single suite. Warnings have no attribute: five checks with
  // one failure, one skip and one warning give tests 5, failures 1, skipped 1.
  const std::string counts = attribute("tests", std::to_string(r.checks.size())) +
                             attribute("failures", std::to_string(r.count(Outcome::Fail))) +
                             attribute("errors", "0") +
                             attribute("skipped", std::to_string(r.count(Outcome::Skip))) +
                             attribute("time", secondsText(total));
  const std::string format = host::formatKey(r.format);
  // An identity that was read but has an empty name falls back to the path too.
  const std::string suite = r.identity && !r.identity->name.empty() ? r.identity->name : r.path;

  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites" + attribute("name", tool + " validate") + counts + ">\n";
  xml += "  <testsuite" + attribute("name", suite) + counts + ">\n";
  xml += "    <properties>\n";
  auto property = [&](const char* name, const std::string& value) {
    xml += "      <property" + attribute("name", name) + attribute("value", value) + "/>\n";
  };
  property("path", r.path);
  property("format", format);
  if (r.identity) {
    property("vendor", r.identity->vendor);
    property("version", r.identity->version);
  }
  property("seed", std::to_string(r.seed));
  property("quick", r.quick ? "true" : "false");
  property("stopped", r.stopped ? "true" : "false");
  xml += "    </properties>\n";
  for (const CheckResult& c : r.checks) {
    // The start tag is left open here; every case below must close it and the element.
    xml += "    <testcase" + attribute("name", c.name) + attribute("classname", format) +
           attribute("time", secondsText(c.seconds.value_or(0)));
    switch (c.outcome.kind) {
      case Outcome::Pass:
        if (c.outcome.text.empty()) {
          xml += "/>\n";
        } else {
          xml += ">\n      <system-out>" + xmlText(c.outcome.text, false) +
                 "</system-out>\n    </testcase>\n";
        }
        break;
      case Outcome::Fail:
        xml += ">\n      <failure" + attribute("message", c.outcome.text) +
               attribute("type", "fail") + ">" + xmlText(c.outcome.text, false) +
               "</failure>\n    </testcase>\n";
        break;
      case Outcome::Skip:
        xml += ">\n      <skipped" + attribute("message", c.outcome.text) + "/>\n    </testcase>\n";
        break;
      case Outcome::Warn:
        // JUnit has no warning: a passed test case whose output says so,
        // which every reader of the format shows.
        xml += ">\n      <system-out>" + xmlText("warning: " + c.outcome.text, false) +
               "</system-out>\n    </testcase>\n";
        break;
    }
  }
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}

}  // namespace tarnwick::validator
