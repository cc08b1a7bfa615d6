// The checks judge a plug-in on what it is and blame it only for what it did,
// each plug-in put through `tarnwick validate` as a user runs it. VST 2.4:
// tiny plug-ins (fixture_plugin.cpp) with more than a thousand parameters and
// programs, generators and instruments that make sound of their own, one that
// leaks audio between instances, and one that crashes on a request. VST3: our
// own plug-in, as a bundle and as its module file, judged by what its core
// promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

struct Case {
  std::string name;
  std::string pathFromTool;  // the plug-in's path from the tool's folder
  std::vector<std::string> options;
  // The report's FAIL lines, each as its start; none for a plug-in that passes.
  std::vector<std::string> fails;
  // Texts the report must hold.
  std::vector<std::string> holds;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A VST 2.4 test plug-in beside the tool, checked quickly.
Case vst2Fixture(const char* module, std::vector<std::string> fails, std::vector<std::string> holds) {
  return {module, std::string(module) + FIXTURE_MODULE_SUFFIX, {"--quick"}, std::move(fails),
          std::move(holds)};
}

class ValidatorChecksTest : public ::testing::TestWithParam<Case> {};

TEST_P(ValidatorChecksTest, JudgesThePluginOnWhatItDid) {
  const Case& c = GetParam();
  std::vector<std::string> args = {"validate", "--seed", "2"};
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

const auto kCaseName = [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; };

INSTANTIATE_TEST_SUITE_P(
    Vst2Fixtures, ValidatorChecksTest,
    ::testing::Values(
        // Indices out of range are out of range by the plug-in's own counts.
        vst2Fixture("fixture_many_parameters",
             {},
             {"PASS  parameter requests with out-of-range indices: ",
              "PASS  program requests with out-of-range indices: 1005 programs"}),
        // Sound of its own is what a generator or an instrument is for; two
        // instances side by side give what a lone one gives.
        vst2Fixture("fixture_noise_generator",
             {},
             {"PASS  32-bit silence in: 2 s of silence give finite output up to 0.49",
              ", no denormals; its own sound is not judged (category generator)\n",
              "PASS  two instances side by side: "}),
        vst2Fixture("fixture_synth",
             {},
             {"PASS  32-bit silence in: 2 s of silence give finite output up to 0.25, no "
              "denormals; its own sound is not judged (category instrument)\n",
              "PASS  two instances side by side: "}),
        vst2Fixture("fixture_flagged_synth",
             {},
             {"PASS  32-bit silence in: 2 s of silence give finite output up to 0.25, no "
              "denormals; its own sound is not judged (an instrument by its flags)\n",
              "PASS  two instances side by side: "}),
        // What one instance was fed reaching another is still found.
        vst2Fixture("fixture_leaky_generator",
             {"FAIL  two instances side by side: an instance fed silence while another processes "
              "a loud signal gives output that differs by up to 0.45 from a lone instance's fed "
              "the same silence, where "
              "two lone instances differ by 0"},
             {"its own sound is not judged (category generator)\n"}),
        // A crash among the remaining requests names the request.
        vst2Fixture("fixture_pan_law_crash",
             {"FAIL  bypass, precision, pan law and other requests: the plug-in crashed ("},
             {" (at: pan law 99 at gain -1 (request 74))\n"})),
    kCaseName);

#if defined(TARNWICK_VST3_BUNDLE_FROM_TOOL)
// Where the tool counts what a plug-in allocates while it processes.
#if defined(_WIN32)
const char kHeapLine[] = "SKIP  no allocation in process: heap use is counted on Linux only";
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const char kHeapLine[] = "SKIP  no allocation in process: heap use is not counted in a build with a sanitizer";
#else
const char kHeapLine[] = "PASS  no allocation in process: ";
#endif

INSTANTIATE_TEST_SUITE_P(
    Vst3OwnPlugin, ValidatorChecksTest,
    ::testing::Values(
        // Judged by its core: its bound, its state's size, its refusals.
        Case{"Bundle",
             TARNWICK_VST3_BUNDLE_FROM_TOOL,
             {},
             {},
             {" as VST3 (seed 2)\n", "PASS  factory and class info: 2 classes, 1 audio effect",
              "PASS  state round trip: a state of 40 bytes", "(bound 1.00000012)", kHeapLine,
              "refused and leave the state as it was\n", " 15 checks, "}},
        // The module file exports the factory, which makes it a VST3 plug-in.
        Case{"ModuleFile",
             TARNWICK_VST3_MODULE_FROM_TOOL,
             {"--quick"},
             {},
             {" as VST3 (seed 2, quick)\n", kHeapLine}}),
    kCaseName);
#endif

}  // namespace
}  // namespace tarnwick::testing
