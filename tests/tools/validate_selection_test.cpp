// tarnwick validate --list, --only and --skip: the listing names the checks a
// run makes, in its order, without the plug-in's code running; a selection
// runs the checks it names and those the others need, each with the random
// choices it makes in a whole run; a pattern that names no check is refused.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "host/formats.h"
#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::json;

Json documentOf(const ToolRun& run) {
  Json document = Json::parse(run.out, nullptr, false);
  if (document.is_discarded())
    ADD_FAILURE() << "standard output is not one JSON document:\n" << run.out;
  return document;
}

std::vector<std::string> namesOf(const Json& checks) {
  std::vector<std::string> names;
  for (const Json& check : checks) names.push_back(check.value("name", ""));
  return names;
}

// A plug-in that ends the process when asked for an instance: a listing
// that called its entry would end before it printed anything.
TEST(ValidateSelectionTest, ListsTheFormatsChecksWithoutRunningThePlugin) {
  const ToolRun run = runTool(
      {"validate", "--list", "--plugin", fixturePath(TARNWICK_EXITING_PLUGIN_FILE_NAME).string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = linesStartingWith(run.out, "");
  ASSERT_GE(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines.front(), "VST 2.4 checks:");
  EXPECT_EQ(
      lines[1],
      "  load the module and find its entry point: the module loads and exports an entry point "
      "(always runs)");
  EXPECT_EQ(lines.back().rfind("  unload the module: ", 0), 0u) << run.out;
  for (const std::string& line : lines)
    if (line != lines.front()) {
      EXPECT_NE(line.find(": ", 3), std::string::npos) << "no proof in: " << line;
    }

  // With no plug-in named, every hosted format's, each under its name.
  const ToolRun all = runTool({"validate", "--list"});
  EXPECT_EQ(all.exitCode, 0) << all.err;
  for (const host::HostedFormat* row : host::hostedFormats())
    EXPECT_EQ(
        linesStartingWith(all.out, std::string(host::formatName(row->format)) + " checks:").size(),
        1u)
        << all.out;
}

// The listing's table is the run's: built from the same rows, for a plug-in
// that offers all a row depends on (ours does).
TEST(ValidateSelectionTest, TheListingNamesTheChecksOfARunInItsOrder) {
  const ToolRun list =
      runTool({"validate", "--list", "--quick", "--json", "--plugin", ourPluginPath().string()});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  const Json listed = documentOf(list);
  ASSERT_EQ(listed["formats"].size(), 1u);
  EXPECT_EQ(listed["formats"][0]["format"], "vst2");
  const Json& checks = listed["formats"][0]["checks"];
  EXPECT_EQ(checks[0]["alwaysRuns"], true);
  EXPECT_EQ(checks[2]["alwaysRuns"], false);
  for (const Json& check : checks) EXPECT_FALSE(check.value("proves", "").empty()) << check;

  const ToolRun run = runTool({"validate", "--quick", "--seed", "3", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(namesOf(documentOf(run)["checks"]), namesOf(checks));
}

TEST(ValidateSelectionTest, RunsTheSelectedChecksAndThoseTheOthersNeed) {
  const ToolRun run = runTool({"validate", "--quick", "--seed", "3", "--json", "--only",
                               "nan INPUT", "--only", "state save", "--skip", "(bank)"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Json document = documentOf(run);
  EXPECT_EQ(namesOf(document["checks"]),
            (std::vector<std::string>{
                "load the module and find its entry point",
                "create an instance and read its record", "32-bit NaN input", "64-bit NaN input",
                "state save, change, restore, save again (program)", "unload the module"}));
  EXPECT_EQ(document["counts"]["checks"], 6);
  EXPECT_NE(run.err.find(": 6 checks, 6 passed, 0 failed, 0 skipped, 0 warnings (seed 3)\n"),
            std::string::npos)
      << run.err;
}

TEST(ValidateSelectionTest, APatternThatMatchesNoCheckIsRefusedBeforeAnythingRuns) {
  const ToolRun run =
      runTool({"validate", "--only", "nan input", "--skip", "no such check", "--only", "neither"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("no check matches --only neither, --skip no such check"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "");
  const ToolRun listing = runTool({"validate", "--list", "--only", "neither"});
  EXPECT_EQ(listing.exitCode, 2);
  EXPECT_NE(listing.err.find("no check matches --only neither"), std::string::npos) << listing.err;
}

#if defined(TARNWICK_CLAP_FILE_NAME)
// The frames of the events are the check's random choices: the same in a
// whole run and with the checks before it left out.
TEST(ValidateSelectionTest, ACheckMakesTheSameChoicesWhicheverChecksRunBesideIt) {
  const std::string clap = (toolPath().parent_path() / TARNWICK_CLAP_FILE_NAME).string();
  const std::string name = "events at offsets and out of order";
  auto reasonIn = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"validate", "--quick", "--seed", "9", "--json", "--plugin", clap});
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const Json document = documentOf(run);
    for (const Json& check : document["checks"])
      if (check["name"] == name) return check.value("reason", "");
    ADD_FAILURE() << "no check " << name << " in\n" << run.out;
    return std::string();
  };
  const std::string whole = reasonIn({});
  EXPECT_NE(whole.find(" changed at frames "), std::string::npos) << whole;
  EXPECT_EQ(reasonIn({"--only", name}), whole);
  EXPECT_EQ(reasonIn({"--skip", "state", "--skip", "zero-sample"}), whole);
}
#endif

}  // namespace
}  // namespace tarnwick::testing
