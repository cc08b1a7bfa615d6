// tarnwick validate: our plug-in passes every check, and a plug-in with known
// faults fails exactly the checks that look for them, each with its reason.
#include <gtest/gtest.h>

#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

// Runs the validate command through runTool and judges it by exit code and report text. One test
// gives no --plugin and wants a report without FAIL or SKIP lines. The other two pass the module
// found in the tool's own folder, first with the checks in separate processes, then with
// --in-process, and compare the failures. Fixed seeds keep the runs repeatable, so report lines
// can be matched literally.
std::string faultyPlugin() {
  return (toolPath().parent_path() / TARNWICK_FAULTY_PLUGIN_FILE_NAME).string();
}

TEST(ValidateTest, PassesOnOurPlugin) {
  const ToolRun run = runTool({"validate", "--quick", "--seed", "11"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  // Comparing with an empty vector, not calling empty(), makes a failure print the offending
  // lines.
  EXPECT_EQ(linesStartingWith(run.out, "FAIL"), std::vector<std::string>{}) << run.out;
  EXPECT_EQ(linesStartingWith(run.out, "SKIP"), std::vector<std::string>{}) << run.out;
  // The leading space matters: "10 failed" would otherwise match as "0 failed".
  EXPECT_NE(run.out.find(" 0 failed, 0 skipped, 0 warnings (seed 11)\n"), std::string::npos)
      << run.out;
  // A check that dropped out of the run would leave no FAIL line, so some are looked for by name.
  for (const char* check : {"PASS  64-bit processing at 384000 Hz", "PASS  32-bit NaN input",
                            "PASS  parameters automated from a second thread during processing",
                            "PASS  bad and short state blocks", "PASS  unload the module"})
    EXPECT_NE(run.out.find(check), std::string::npos) << check;
}

TEST(ValidateTest, FindsTheFaultsOfAFaultyPlugin) {
  const ToolRun run = runTool({"validate", "--quick", "--seed", "5", "--plugin", faultyPlugin()});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("PASS  load the module and find its entry point: entry point main"),
            std::string::npos)
      << run.out;
  // Whole lines in report order. The name has 12 characters, 13 bytes with its terminator, hence 4
  // past a 9-byte buffer; 88200 samples are one second of two channels at 44100 Hz.
  std::vector<std::string> expected = {
      "FAIL  parameter values and texts: parameter 0 name \"NameTooLong!\": wrote 4 bytes past its "
      "9-byte buffer, left the text unterminated within 9 bytes",
      "FAIL  32-bit processing at 8000 Hz: block 7: wrote past the end of the block",
      "FAIL  32-bit processing at 44100 Hz: block 7: wrote past the end of the block",
      "FAIL  32-bit processing at 384000 Hz: block 7: wrote past the end of the block",
      "FAIL  32-bit NaN input: in the second after 1024 frames of NaN: 88200 output samples not "
      "finite",
      "FAIL  32-bit infinite input: in the second after 1024 frames of +infinity: 88200 output "
      "samples not finite",
      "FAIL  32-bit negative infinite input: in the second after 1024 frames of -infinity: 88200 "
      "output samples not finite",
  };
  // Each check runs in a process of its own, so the run goes on after the crash.
  expected.push_back(
      "FAIL  bad and short state blocks: the plug-in crashed "
#ifdef _WIN32
      "(access violation) "
#else
      "(segmentation fault: a bad memory access) "
#endif
      "(at: an empty block)");
  EXPECT_NE(run.out.find("PASS  unload the module"), std::string::npos) << run.out;
  EXPECT_EQ(linesStartingWith(run.out, "FAIL"), expected) << run.out;
}

// With every check in the tool's own process, a crash ends the run right
// after its report.
TEST(ValidateTest, StopsAtACrashWhenTheChecksShareOneProcess) {
  const ToolRun run =
      runTool({"validate", "--quick", "--seed", "5", "--in-process", "--plugin", faultyPlugin()});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  const std::vector<std::string> fails = linesStartingWith(run.out, "FAIL");
  // back() on an empty vector is undefined, so the test has to end here.
  ASSERT_FALSE(fails.empty()) << run.out;
  // rfind from position 0 is a prefix test; it stops at the bracket because the cause named after
  // it differs by platform.
  EXPECT_EQ(fails.back().rfind("FAIL  bad and short state blocks: the plug-in crashed (", 0), 0u)
      << run.out;
  // Eight are the seven faults listed in the test above plus the crash.
  EXPECT_NE(run.out.find(" 8 failed, 3 skipped, 0 warnings (seed 5); validation stopped\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("PASS  unload the module"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tarnwick::testing
