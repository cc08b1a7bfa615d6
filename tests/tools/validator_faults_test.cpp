// What validate and info make of plug-ins that misbehave towards the tool
// itself: an end of the process the tool did not decide, texts that would
// act on a terminal, a parameter count no check can walk.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string exitingPlugin() { return fixturePath(TARNWICK_EXITING_PLUGIN_FILE_NAME).string(); }

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A plug-in that calls exit(0) as its instance is made: the check that makes
// the first instance fails, the run stops there, and the lines, the summary,
// the JSON document and the JUnit file all say so, with status 1.
TEST(ValidatorFaultsTest, APluginThatEndsTheProcessFailsItsCheckAndTheRun) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    const char* reason;
  } cases[] = {
      {"checks in child processes", {}, "the plug-in ended the process (it called exit)"},
      {"every check in the tool's process",
       {"--in-process"},
       "the plug-in ended the process (it called exit)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    const fs::path junit = dir / "results.xml";
    std::vector<std::string> args = {"validate", "--json", "--junit",  junit.string(),
                                     "--seed",   "1",      "--plugin", exitingPlugin()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const std::string failure = std::string("create an instance and read its record: ") + c.reason;
    EXPECT_NE(run.err.find("FAIL  " + failure + "\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(exitingPlugin() +
                           ": 2 checks, 1 passed, 1 failed, 0 skipped, 0 warnings (seed 1); "
                           "validation stopped\n"),
              std::string::npos)
        << run.err;
    const Json d = Json::parse(run.out, nullptr, false);
    ASSERT_TRUE(d.is_object()) << run.out;
    EXPECT_EQ(d["stopped"], true);
    EXPECT_EQ(d["counts"],
              Json({{"checks", 2}, {"passed", 1}, {"failed", 1}, {"skipped", 0}, {"warnings", 0}}));
    EXPECT_EQ(d["checks"].back()["reason"], c.reason);
    if (c.options.empty()) {
      // A stop in a child process leaves this one free to write the JUnit file.
      const std::string xml = fileText(junit);
      EXPECT_NE(xml.find("failures=\"1\""), std::string::npos) << xml;
      EXPECT_NE(xml.find(std::string("message=\"") + c.reason + "\""), std::string::npos) << xml;
    }
  }
}

// info runs the plug-in in its own process: an exit(0) there is a failure
// too, said so, not a silent success.
TEST(ValidatorFaultsTest, InfoOfAPluginThatEndsTheProcessFails) {
  const ToolRun run = runTool({"info", "--plugin", exitingPlugin()});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("a call of exit() that the tool did not make"), std::string::npos)
      << run.err;
}

// Escape sequences and control characters in a plug-in's texts reach the
// terminal as visible escapes; its UTF-8 stays as it is.
TEST(ValidatorFaultsTest, APluginsControlCharactersAreShownEscaped) {
  const std::string plugin = fixturePath(TARNWICK_CONTROL_TEXTS_FIXTURE_FILE_NAME).string();
  const std::string name = "\\x1b[2J\\x1b]0;T\\x07\\u009b\xc3\x89t\xc3\xa9";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  } cases[] = {
      {{"info", "--plugin", plugin}, {"Name:        " + name + "\n", "  \\x1b[1mP0 "}},
      {{"validate", "--quick", "--seed", "1", "--plugin", plugin},
       {"PASS  identity, version and category: \"" + name + "\" by \"tests\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ToolRun run = runTool(c.args);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    for (const char control : {'\x1b', '\x07'})
      EXPECT_EQ(run.out.find(control), std::string::npos)
          << "raw control " << int(control) << " in:\n"
          << run.out;
    EXPECT_EQ(run.out.find("\xc2\x9b"), std::string::npos) << run.out;
    for (const std::string& line : c.lines)
      EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin:\n" << run.out;
  }
}

// A plug-in announcing 2^31 - 1 parameters: the checks walk the first of
// them, up to the host's bound, and none runs into its time limit.
TEST(ValidatorFaultsTest, ChecksWalkNoMoreParametersThanTheHostLists) {
  const ToolRun run = runTool({"validate", "--quick", "--seed", "1", "--timeout", "5", "--plugin",
                               fixturePath(TARNWICK_HUGE_PLUGIN_FILE_NAME).string()});
  for (const std::string& line : linesStartingWith(run.out, "FAIL  "))
    EXPECT_EQ(line.find(" within 5 s"), std::string::npos) << line;
  for (const char* line :
       {"PASS  parameter values and texts: the first 10000 of 2147483647 parameters: ",
        "PASS  parameter requests with out-of-range indices: ",
        "PASS  state save, change, restore, save again (bank): parameter values of 40000 bytes"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin:\n" << run.out;
}

// The CLAP and VST3 checks fail texts that fill their buffers with no
// terminator, in the words the VST 2.4 checks use.
TEST(ValidatorFaultsTest, UnterminatedTextsFailInEveryFormat) {
  struct Case {
    std::string plugin;
    std::vector<std::string> fails;  // the starts of FAIL lines
  };
  std::vector<Case> cases;
  const fs::path bin = toolPath().parent_path();
#ifdef TARNWICK_TEST_PLUGINS_FROM_BIN
  const std::string characters = ": left the text unterminated within 128 characters";
  cases.push_back(
      {(bin / TARNWICK_TEST_PLUGINS_FROM_BIN / "FixtureUnterminatedTexts.vst3").string(),
       {"FAIL  bus arrangement negotiation: audio input bus 0 name" + characters +
            "; audio output bus 0 name" + characters,
        "FAIL  parameter info and text round trip: parameter 0 (ID 0) title" + characters +
            "; parameter 0 (ID 0) text at 0" + characters}});
#endif
#ifdef TARNWICK_CLAP_TEST_PLUGINS_FROM_BIN
  const std::string bytes = ": left the text unterminated within 256 bytes";
  cases.push_back(
      {(bin / TARNWICK_CLAP_TEST_PLUGINS_FROM_BIN / "FixtureUnterminatedTexts.clap").string(),
       {"FAIL  audio port configuration: input port 0 name" + bytes + "; output port 0 name" +
            bytes,
        "FAIL  parameter info and text round trip: parameter 0 (ID 0) name" + bytes +
            "; parameter 0 (ID 0) text at 0" + bytes}});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    const ToolRun run = runTool({"validate", "--quick", "--seed", "1", "--plugin", c.plugin});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    std::vector<std::string> fails = linesStartingWith(run.out, "FAIL  ");
    for (size_t i = 0; i < fails.size() && i < c.fails.size(); ++i)
      fails[i].resize(std::min(fails[i].size(), c.fails[i].size()));
    EXPECT_EQ(fails, c.fails) << run.out;
  }
}

}  // namespace
}  // namespace tarnwick::testing
