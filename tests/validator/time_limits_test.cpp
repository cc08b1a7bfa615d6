// A plug-in that hangs is reported at the time limit of the place it hangs
// in, and not waited for any longer: while its module loads (before the
// format is known, for a module whose path does not tell it), in its entry
// point, and in one check. The loading and the reading of what the plug-in
// is stop the run; a check that hangs fails alone. A crash as the module
// loads is reported the same way. Tiny VST 2.4 fixtures
// (fixture_plugin.cpp), through the tool as a user runs it.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

struct Case {
  std::string name;
  std::string module;
  std::vector<std::string> options;
  std::string fail;  // the start of the report's one FAIL line
  bool stops;        // the run stops there
  double limit;      // the seconds the run may take beyond its start-up
};

std::string fixture(const std::string& module) {
  return (toolPath().parent_path() / (module + FIXTURE_MODULE_SUFFIX)).string();
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Start-up, the checks that pass and a loaded machine.
constexpr double kSlackSeconds = 5;

class ValidatorTimeLimitsTest : public ::testing::TestWithParam<Case> {};

TEST_P(ValidatorTimeLimitsTest, ReportsTheHangAtItsLimit) {
  const Case& c = GetParam();
  std::vector<std::string> args = {"validate", "--quick", "--seed", "1"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back("--plugin");
  args.push_back(fixture(c.module));
  RunOptions options;
  options.timeoutSeconds = 30;
  const auto started = std::chrono::steady_clock::now();
  const ToolRun run = runTool(args, options);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_FALSE(run.timedOut) << "still waiting after " << options.timeoutSeconds << " s\n"
                             << run.out;
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  std::vector<std::string> fails = linesStartingWith(run.out, "FAIL");
  ASSERT_EQ(fails.size(), 1u) << run.out;
  EXPECT_EQ(fails[0].substr(0, c.fail.size()), c.fail) << run.out;
  EXPECT_EQ(run.out.find("; validation stopped\n") != std::string::npos, c.stops) << run.out;
  EXPECT_LT(took, c.limit + kSlackSeconds) << run.out;
}

const std::string kLoad = "FAIL  load the module and find its entry point: ";
const std::string kRecord = "FAIL  create an instance and read its record: ";
const std::string kPanLaw =
    "FAIL  bypass, precision, pan law and other requests: the check did not finish within 1 s "
    "(at: pan law ";

#ifdef _WIN32
// Windows' loader catches a crash in a module's start-up, and the loading fails.
const std::string kCrashWhileLoading = kLoad + "cannot load plug-in ";
constexpr bool kCrashWhileLoadingStops = false;
#else
const std::string kCrashWhileLoading = kLoad + "the plug-in crashed (";
constexpr bool kCrashWhileLoadingStops = true;
#endif

INSTANTIATE_TEST_SUITE_P(Hangs, ValidatorTimeLimitsTest,
                         ::testing::Values(
                             // --timeout bounds the load time limit too.
                             Case{"LoadingWithTimeout",
                                  "fixture_load_hang",
                                  {"--timeout", "1"},
                                  kLoad + "timed out after 1 s (--load-timeout)",
                                  true,
                                  1},
                             Case{"LoadingWithLoadTimeout",
                                  "fixture_load_hang",
                                  {"--load-timeout", "2"},
                                  kLoad + "timed out after 2 s (--load-timeout)",
                                  true,
                                  2},
                             // Nor does a crash as it loads take the tool with it.
                             Case{"CrashWhileLoading",
                                  "fixture_load_crash",
                                  {"--timeout", "1"},
                                  kCrashWhileLoading,
                                  kCrashWhileLoadingStops,
                                  0},
                             Case{"LoadingInProcess",
                                  "fixture_load_hang",
                                  {"--in-process", "--load-timeout", "1"},
                                  kLoad + "timed out after 1 s (--load-timeout)",
                                  true,
                                  1},
                             Case{"EntryPoint",
                                  "fixture_entry_hang",
                                  {"--timeout", "5", "--load-timeout", "1"},
                                  kRecord + "timed out after 1 s (--load-timeout)",
                                  true,
                                  1},
                             Case{"EntryPointInProcess",
                                  "fixture_entry_hang",
                                  {"--in-process", "--load-timeout", "1"},
                                  kRecord + "timed out after 1 s (--load-timeout)",
                                  true,
                                  1},
                             // The load time limit is not the checks'.
                             Case{"OneCheck",
                                  "fixture_pan_law_hang",
                                  {"--timeout", "1", "--load-timeout", "5"},
                                  kPanLaw,
                                  false,
                                  1}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

// --list looks at the plug-in only for its format, within the same limit.
TEST(ValidatorTimeLimitsListTest, ListingAModuleThatHangsAsItLoadsFailsAtTheLimit) {
  RunOptions options;
  options.timeoutSeconds = 30;
  const ToolRun run = runTool(
      {"validate", "--list", "--timeout", "1", "--plugin", fixture("fixture_load_hang")}, options);
  ASSERT_FALSE(run.timedOut) << "still waiting after " << options.timeoutSeconds << " s";
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(": timed out after 1 s (--load-timeout)\n"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace tarnwick::testing
