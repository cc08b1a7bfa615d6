// What validate and info make of plug-ins that misbehave towards the tool
// itself: an end of the process the tool did not decide, texts that would
// act on a terminal, a parameter count no check can walk.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
      {"every check in the tool's process", {"--in-process"}, "the plug-in ended the process (it called exit)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    const fs::path junit = dir / "results.xml";
    std::vector<std::string> args = {"validate", "--json", "--junit", junit.string(), "--seed", "1",
                                     "--plugin", exitingPlugin()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const std::string failure = std::string("create an instance and read its record: ") + c.reason;
    EXPECT_NE(run.err.find("FAIL  " + failure + "\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(exitingPlugin() + ": 2 checks, 1 passed, 1 failed, 0 skipped (seed 1); "
                                             "validation stopped\n"),
              std::string::npos)
        << run.err;
    const Json d = Json::parse(run.out, nullptr, false);
    ASSERT_TRUE(d.is_object()) << run.out;
    EXPECT_EQ(d["stopped"], true);
    EXPECT_EQ(d["counts"], Json({{"checks", 2}, {"passed", 1}, {"failed", 1}, {"skipped", 0}}));
    EXPECT_EQ(d["checks"].back()["reason"], c.reason);
    if (c.options.empty()) {
      // A stop in a child process leaves this one free to write the JUnit file.
      const std::string xml = fileText(junit);
      EXPECT_NE(xml.find("failures=\"1\""), std::string::npos) << xml;
      EXPECT_NE(xml.find(std::string("message=\"") + c.reason + "\""), std::string::npos) << xml;
    }
  }
}

}  // namespace
}  // namespace tarnwick::testing
