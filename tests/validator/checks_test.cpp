// The VST 2.4 checks judge a plug-in on what it is and blame it only for what
// it did: tiny plug-ins (fixture_plugin.cpp) with more than a thousand
// parameters and programs, generators and instruments that make sound of
// their own, one that leaks audio between instances, and one that crashes on
// a request, each put through `tarnwick validate`.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

struct Case {
  const char* fixture;  // the module's name without its suffix
  // The report's FAIL lines, each as its start; none for a plug-in that passes.
  std::vector<std::string> fails;
  // Texts the report must hold.
  std::vector<std::string> holds;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.fixture; }

class ValidatorChecksTest : public ::testing::TestWithParam<Case> {};

TEST_P(ValidatorChecksTest, JudgesThePluginOnWhatItDid) {
  const Case& c = GetParam();
  const std::string module =
      (toolPath().parent_path() / (std::string(c.fixture) + FIXTURE_MODULE_SUFFIX)).string();
  const ToolRun run = runTool({"validate", "--quick", "--seed", "2", "--plugin", module});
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

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ValidatorChecksTest,
    ::testing::Values(
        // Indices out of range are out of range by the plug-in's own counts.
        Case{"fixture_many_parameters",
             {},
             {"PASS  parameter requests with out-of-range indices: ",
              "PASS  program requests with out-of-range indices: 1005 programs"}},
        // Sound of its own is what a generator or an instrument is for; two
        // instances side by side give what a lone one gives.
        Case{"fixture_noise_generator",
             {},
             {"PASS  32-bit silence in: 2 s of silence give finite output up to 0.49",
              ", no denormals; its own sound is not judged (category generator)\n",
              "PASS  two instances side by side: "}},
        Case{"fixture_synth",
             {},
             {"PASS  32-bit silence in: 2 s of silence give finite output up to 0.25, no "
              "denormals; its own sound is not judged (category instrument)\n",
              "PASS  two instances side by side: "}},
        Case{"fixture_flagged_synth",
             {},
             {"PASS  32-bit silence in: 2 s of silence give finite output up to 0.25, no "
              "denormals; its own sound is not judged (an instrument by its flags)\n",
              "PASS  two instances side by side: "}},
        // What one instance was fed reaching another is still found.
        Case{"fixture_leaky_generator",
             {"FAIL  two instances side by side: an instance fed silence while another processes "
              "a loud signal gives output that differs by up to 0.45 from a lone instance's fed "
              "the same silence, where "
              "two lone instances differ by 0"},
             {"its own sound is not judged (category generator)\n"}},
        // A crash among the remaining requests names the request.
        Case{"fixture_pan_law_crash",
             {"FAIL  bypass, precision, pan law and other requests: the plug-in crashed ("},
             {" (at: pan law 99 at gain -1 (request 74))\n"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.fixture); });

}  // namespace
}  // namespace tarnwick::testing
