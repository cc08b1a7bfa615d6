// The host side against plug-ins nobody here wrote, from Debian's packages:
// what they report, what rendering through them does, and that the validator
// runs them through and reports.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

// dpf-plugins-vst: exports its entry point as main.
const char* const kEqualiser = "/usr/lib/vst/3BandEQ-vst.so";
// lsp-plugins-vst: exports VSTPluginMain.
const char* const kDelay = "/usr/lib/vst/lsp-plugins/comp-delay-stereo.so";

#define REQUIRE_PLUGIN(path)                                                     \
  if (!fs::exists(path)) GTEST_SKIP() << path << " is not installed (Debian's " \
                                      "dpf-plugins-vst and lsp-plugins-vst)"

void expectLines(const std::string& text, std::initializer_list<const char*> lines) {
  for (const char* line : lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

TEST(ThirdPartyTest, InfoShowsWhatTheyReport) {
  REQUIRE_PLUGIN(kEqualiser);
  REQUIRE_PLUGIN(kDelay);
  ToolRun run = runTool({"info", "--plugin", kEqualiser, "--set", "master=0.75"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  expectLines(run.out, {"(entry point main)", "Name:        3 Band EQ\n", "Vendor:      DISTRHO\n",
                        "Unique ID:   'D3EQ' (0x44334551)\n", "Buses:       2 inputs, 2 outputs\n",
                        "Flags:       editor, replacing (0x11)\n", "Parameters:  6\n", " Master ",
                        "12.000000"});
  // It writes its display texts past the 9 bytes the interface gives them.
  expectLines(run.out, {"Notes (!):", "parameter 3 display: the plug-in wrote 15 bytes past its 9-byte buffer"});

  run = runTool({"info", "--plugin", kDelay, "--set", "samp=0.01"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  expectLines(run.out, {"(entry point VSTPluginMain)", "Name:        Delay Compensator Stereo\n",
                        "Vendor:      LSP VST\n", "Buses:       2 inputs, 2 outputs\n",
                        "Flags:       editor, replacing, program chunks (0x31)\n", "Parameters:  11\n",
                        "      3  samp             samp       0.010000  100\n"});
}

// The equaliser's master gain is +12 dB at 0.75 (it says so above). With the
// three bands flat the output is the input times one constant gain of about
// +12 dB (this plug-in counts 6 dB per doubling, so it is 4 rather than 3.98).
TEST(ThirdPartyTest, RenderThroughTheEqualiserAppliesItsGain) {
  REQUIRE_PLUGIN(kEqualiser);
  ScratchFolder dir;
  const Audio in = testSignal(44100, 2, 22050);
  writeWav(dir / "in.wav", in, wav::Encoding::Float32);
  const ToolRun run = runTool({"render", (dir / "in.wav").string(), (dir / "out.wav").string(),
                               "--plugin", kEqualiser, "--set", "master=0.75"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Audio out = readWav(dir / "out.wav");
  ASSERT_EQ(out.frames(), in.frames());
  double low = INFINITY, high = 0;
  for (size_t c = 0; c < 2; ++c)
    for (size_t n = 0; n < in.channels[c].size(); ++n)
      if (std::fabs(in.channels[c][n]) > 0.05) {
        const double ratio = out.channels[c][n] / in.channels[c][n];
        low = std::fmin(low, ratio);
        high = std::fmax(high, ratio);
      }
  EXPECT_LT(high - low, 1e-5 * high);
  EXPECT_NEAR(20.0 * std::log10(low), 12.0, 0.05);
}

// Set to 100 samples (as it says above), the delay moves an impulse by 100 samples.
TEST(ThirdPartyTest, RenderThroughTheDelayMovesTheSignal) {
  REQUIRE_PLUGIN(kDelay);
  ScratchFolder dir;
  Audio in;
  in.sampleRate = 48000;
  in.channels.assign(2, std::vector<double>(4800, 0.0));
  in.channels[0][1000] = 0.5;
  in.channels[1][2000] = -0.25;
  writeWav(dir / "in.wav", in, wav::Encoding::Float32);
  const ToolRun run = runTool({"render", (dir / "in.wav").string(), (dir / "out.wav").string(),
                               "--plugin", kDelay, "--set", "samp=0.01", "--set", "mode=0"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Audio out = readWav(dir / "out.wav");
  ASSERT_EQ(out.frames(), 4800);
  for (size_t n = 0; n < 4800; ++n) {
    EXPECT_NEAR(out.channels[0][n], n == 1100 ? 0.5 : 0.0, 1e-6) << n;
    EXPECT_NEAR(out.channels[1][n], n == 2100 ? -0.25 : 0.0, 1e-6) << n;
  }
}

// The validator goes through all its checks and reports each one; what these
// plug-ins fail is theirs (an overrunning display text, a state block read
// past its end) and each failure names its reason.
TEST(ThirdPartyTest, ValidateRunsThroughAndReports) {
  REQUIRE_PLUGIN(kEqualiser);
  REQUIRE_PLUGIN(kDelay);
  for (const char* plugin : {kEqualiser, kDelay}) {
    SCOPED_TRACE(plugin);
    const ToolRun run = runTool({"validate", "--plugin", plugin, "--seed", "3", "--quick"});
    const std::regex summary(std::string(plugin) + R"(: (\d+) checks, (\d+) passed, (\d+) failed, (\d+) skipped \(seed 3\)\n$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, summary)) << run.out;
    const int failed = std::stoi(m[3]);
    EXPECT_EQ(run.exitCode, failed > 0 ? 1 : 0);
    EXPECT_GE(std::stoi(m[2]), 20) << run.out;
    // Every check ran: the last one is the module's unloading.
    EXPECT_NE(run.out.find("PASS  unload the module"), std::string::npos) << run.out;
  }
  const ToolRun equaliser = runTool({"validate", "--plugin", kEqualiser, "--seed", "3", "--quick"});
  EXPECT_NE(equaliser.out.find("FAIL  parameter values and texts: parameter 0 display \"0.000000\": "
                               "wrote 15 bytes past its 9-byte buffer"),
            std::string::npos)
      << equaliser.out;
  EXPECT_NE(equaliser.out.find("PASS  32-bit processing at 384000 Hz"), std::string::npos);
  const ToolRun delay = runTool({"validate", "--plugin", kDelay, "--seed", "3", "--quick"});
  EXPECT_NE(delay.out.find("FAIL  bad and short state blocks: the plug-in crashed (segmentation "
                           "fault: a bad memory access) (at: the saved block less its last byte)"),
            std::string::npos)
      << delay.out;
}

}  // namespace
}  // namespace tarnwick::testing
