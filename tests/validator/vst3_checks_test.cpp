// The VST3 checks pass our own plug-in, as a bundle and as its module file,
// through `tarnwick validate` as a user runs it, and judge it by what its core
// promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

struct Case {
  const char* name;
  const char* pathFromTool;  // the plug-in's path from the tool's folder
  std::vector<std::string> options;
  // The report's FAIL lines, each as its start; none for a plug-in that passes.
  std::vector<std::string> fails;
  // Texts the report must hold.
  std::vector<std::string> holds;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Vst3ValidatorTest : public ::testing::TestWithParam<Case> {};

TEST_P(Vst3ValidatorTest, JudgesThePluginOnWhatItDid) {
  const Case& c = GetParam();
  std::vector<std::string> args = {"validate", "--seed", "5"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back("--plugin");
  args.push_back((toolPath().parent_path() / c.pathFromTool).lexically_normal().string());
  const ToolRun run = runTool(args);
  std::vector<std::string> fails = linesStartingWith(run.out, "FAIL");
  for (size_t i = 0; i < fails.size() && i < c.fails.size(); ++i)
    fails[i].resize(std::min(fails[i].size(), c.fails[i].size()));
  std::vector<std::string> missing;
  for (const std::string& text : c.holds)
    if (run.out.find(text) == std::string::npos) missing.push_back(text);
  // The run went through to its end.
  if (linesStartingWith(run.out, "PASS  unload the module").empty())
    missing.push_back("PASS  unload the module");
  EXPECT_EQ(run.exitCode, c.fails.empty() ? 0 : 1);
  EXPECT_EQ(fails, c.fails);
  EXPECT_EQ(missing, std::vector<std::string>{});
  if (HasFailure()) ADD_FAILURE() << "the report:\n" << run.out << run.err;
}

// Where the tool counts what a plug-in allocates while it processes.
#if defined(_WIN32)
const char kHeapLine[] = "SKIP  no allocation in process: heap use is counted on Linux only";
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const char kHeapLine[] = "SKIP  no allocation in process: heap use is not counted in a build with a sanitizer";
#else
const char kHeapLine[] = "PASS  no allocation in process: ";
#endif

INSTANTIATE_TEST_SUITE_P(
    OwnPlugin, Vst3ValidatorTest,
    ::testing::Values(
        // Judged by its core: its bound, its state's size, its texts.
        Case{"Bundle",
             TARNWICK_VST3_BUNDLE_FROM_TOOL,
             {},
             {},
             {" as VST3 (seed 5)\n", "PASS  factory and class info: 2 classes, 1 audio effect",
              "PASS  state round trip: a state of 40 bytes", "(bound 1.00000012)", kHeapLine,
              "refused and leave the state as it was\n", " 15 checks, "}},
        // The module file exports the factory, which makes it a VST3 plug-in.
        Case{"ModuleFile",
             TARNWICK_VST3_MODULE_FROM_TOOL,
             {"--quick"},
             {},
             {" as VST3 (seed 5, quick)\n", kHeapLine}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::testing
