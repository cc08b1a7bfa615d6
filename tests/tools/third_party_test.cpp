// The host side against plug-ins nobody here wrote, from Debian's packages:
// what they report, what rendering through them does, and what the validator
// finds in them: one peer for each kind of fault it finds in the packages
// (scripts/validate-peers.sh runs them all).
#include <gtest/gtest.h>

#include <algorithm>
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

#define REQUIRE_PLUGIN(path)                     \
  if (!fs::exists(path))                         \
  GTEST_SKIP() << path                           \
               << " is not installed (Debian's " \
                  "dpf-plugins-vst and lsp-plugins-vst)"

void expectLines(const std::string& text, std::initializer_list<const char*> lines) {
  for (const char* line : lines)
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

TEST(ThirdPartyTest, InfoShowsWhatTheyReport) {
  REQUIRE_PLUGIN(kEqualiser);
  REQUIRE_PLUGIN(kDelay);
  ToolRun run = runTool({"info", "--plugin", kEqualiser, "--set", "master=0.75"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  expectLines(
      run.out,
      {"(VST 2.4, entry point main)", "Name:        3 Band EQ\n", "Vendor:      DISTRHO\n",
       "Unique ID:   'D3EQ' (0x44334551)\n", "Buses:       2 inputs, 2 outputs\n",
       "Flags:       editor, replacing (0x11)\n", "Parameters:  6\n", " Master ", "12.000000"});
  // It writes its display texts past the 9 bytes the interface gives them.
  expectLines(run.out, {"Notes (!):",
                        "parameter 3 display: the plug-in wrote 15 bytes past its 9-byte buffer"});

  run = runTool({"info", "--plugin", kDelay, "--set", "samp=0.01"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  expectLines(run.out,
              {"(VST 2.4, entry point VSTPluginMain)", "Name:        Delay Compensator Stereo\n",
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

// What `tarnwick validate` should say of a peer: the start of each FAIL line,
// in order (each one the plug-in's own doing), and texts the report holds.
struct PeerVerdicts {
  const char* module;
  std::vector<std::string> fails;
  std::vector<std::string> holds = {};
  std::vector<std::string> options = {"--quick", "--seed", "3"};
  // The starts of FAIL lines that may or may not come: verdicts that hang on
  // how the plug-in's threads and the validator's interleave.
  std::vector<std::string> mayFail = {};
};

// The validator goes through all its checks, reports each one, gives every
// SKIP its reason, and fails exactly what the plug-in did wrong.
void expectVerdicts(const PeerVerdicts& peer) {
  SCOPED_TRACE(peer.module);
  REQUIRE_PLUGIN(peer.module);
  std::vector<std::string> args = {"validate", "--plugin", peer.module};
  args.insert(args.end(), peer.options.begin(), peer.options.end());
  const ToolRun run = runTool(args);
  const std::regex summary(
      std::string(peer.module) +
      R"(: (\d+) checks?, (\d+) passed, (\d+) failed, (\d+) skipped, (\d+) warnings? \(seed \d+\)\n$)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.out, m, summary)) << run.out;
  EXPECT_EQ(run.exitCode, std::stoi(m[3]) > 0 ? 1 : 0);
  std::vector<std::string> fails = linesStartingWith(run.out, "FAIL  "), unexplained;
  for (const std::string& maybe : peer.mayFail)
    fails.erase(std::remove_if(fails.begin(), fails.end(),
                               [&](const std::string& line) { return line.rfind(maybe, 0) == 0; }),
                fails.end());
  for (size_t i = 0; i < fails.size() && i < peer.fails.size(); ++i)
    fails[i].resize(std::min(fails[i].size(), peer.fails[i].size()));
  for (const std::string& skip : linesStartingWith(run.out, "SKIP  "))
    if (skip.find(": ") == std::string::npos) unexplained.push_back(skip);
  EXPECT_EQ(fails, peer.fails) << run.out;
  EXPECT_EQ(unexplained, std::vector<std::string>{});
  for (const std::string& text : peer.holds)
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\nin:\n" << run.out;
  // Every check ran, up to the module's unloading.
  if (std::stoi(m[1]) > 1) {
    EXPECT_NE(run.out.find("PASS  unload the module"), std::string::npos) << run.out;
  }
}

// Failures many peers share.
const std::string kTooLong = ": wrote 15 bytes past its 9-byte buffer";
const std::string kDisplayTooLong =
    "FAIL  parameter values and texts: parameter 0 display \"0.000000\"" + kTooLong;
const std::string kOutOfRangeTextTooLong =
    "FAIL  parameter requests with out-of-range indices: text request 7 for index -1" + kTooLong;
const std::string kFuzzedDisplayTooLong = "FAIL  parameter fuzzing: display of parameter ";
const std::string kAutomatedDisplayTooLong =
    "FAIL  parameters automated from a second thread during processing: ";
const std::string kOddRates = "FAIL  odd sample rates and block sizes: the plug-in ";
const std::string kAbortAtBlockSize0 = kOddRates + "aborted the process (at: block size 0)";
const std::string kAbortAtNanRate = kOddRates + "aborted the process (at: sample rate nan)";
const std::string kStateReadPastItsEnd =
    "FAIL  bad and short state blocks: the plug-in crashed (segmentation fault: a bad memory "
    "access) (at: the saved block less its last byte)";

// Plug-ins the validator once failed for what it assumed: generators and
// instruments make sound of their own, and a plug-in may have more than a
// thousand parameters.
TEST(ThirdPartyTest, ValidateJudgesPeersOnWhatTheyAre) {
  expectVerdicts(
      {"/usr/lib/vst/lsp-plugins/oscillator-mono.so",
       {kAbortAtBlockSize0, kStateReadPastItsEnd},
       {"its own sound is not judged (category generator)\n", "PASS  two instances side by side"}});
  expectVerdicts({"/usr/lib/vst/Kars-vst.so",
                  {kDisplayTooLong, kOutOfRangeTextTooLong, kAbortAtNanRate, kFuzzedDisplayTooLong,
                   kAutomatedDisplayTooLong},
                  {"its own sound is not judged (category instrument)\n",
                   "PASS  two instances side by side"}});
  expectVerdicts({"/usr/lib/vst/lsp-plugins/sc-mb-dyna-processor-lr.so",
                  {kAbortAtNanRate, kStateReadPastItsEnd},
                  {"1005 parameters, ", "PASS  parameter requests with out-of-range indices"}});
}

// One peer for each kind of fault the validator finds in the packaged peers.
TEST(ThirdPartyTest, ValidateFindsWhatPeersDidWrong) {
  // Text past the interface's 8 characters, and filters that NaN or infinite
  // input poisons for good; the entry point exported as main.
  expectVerdicts(
      {kEqualiser,
       {kDisplayTooLong, kOutOfRangeTextTooLong,
        "FAIL  32-bit NaN input: in the second after 1024 frames of NaN: 88200 output samples not "
        "finite",
        "FAIL  32-bit infinite input: in the second after 1024 frames of +infinity: 88200 output "
        "samples not finite",
        "FAIL  32-bit negative infinite input: in the second after 1024 frames of -infinity: 88200 "
        "output samples not finite",
        kFuzzedDisplayTooLong, kAutomatedDisplayTooLong},
       {"PASS  load the module and find its entry point: entry point main\n",
        "PASS  32-bit processing at 384000 Hz"}});
  // A reverb that a tone makes blow up at 8000 Hz.
  expectVerdicts({"/usr/lib/vst/MVerb-vst.so",
                  {"FAIL  parameter values and texts: ", kOutOfRangeTextTooLong,
                   "FAIL  32-bit processing at 8000 Hz: block 1: ", "FAIL  32-bit NaN input: ",
                   "FAIL  32-bit infinite input: ", "FAIL  32-bit negative infinite input: ",
                   kFuzzedDisplayTooLong, kAutomatedDisplayTooLong},
                  {"PASS  32-bit processing at 44100 Hz"}});
  // An effect that gives a constant out of silence on one output.
  expectVerdicts(
      {"/usr/lib/vst/MaBitcrush-vst.so",
       {"FAIL  parameter values and texts: ", kOutOfRangeTextTooLong,
        "FAIL  32-bit silence in: silence in gives output up to 0.0833333, not below 0.0001; its "
        "category is effect, not generator or instrument",
        kFuzzedDisplayTooLong, kAutomatedDisplayTooLong},
       {"PASS  two instances side by side"}});
  // Noise out of silence from what says it is an analyser; heap corruption
  // at a block size of 0; a state block read past its end.
  expectVerdicts({"/usr/lib/vst/lsp-plugins/noise-generator-x1.so",
                  {kAbortAtBlockSize0, "FAIL  32-bit silence in: silence in gives output up to ",
                   kStateReadPastItsEnd},
                  {"; its category is analysis, not generator or instrument\n",
                   "PASS  two instances side by side"}});
  // A bad memory access at a NaN sample rate.
  expectVerdicts(
      {kDelay,
       {kOddRates + "crashed (segmentation fault: a bad memory access) (at: sample rate nan)",
        kStateReadPastItsEnd}});
  // A crash on the bypass request.
  expectVerdicts(
      {"/usr/lib/vst/lsp-plugins/oscilloscope-x1.so",
       {kAbortAtBlockSize0,
        "FAIL  bypass, precision, pan law and other requests: the plug-in crashed (segmentation "
        "fault: a bad memory access) (at: bypass on (request 44))",
        kStateReadPastItsEnd}});
  // The library the LSP modules load, which is no plug-in.
  expectVerdicts({"/usr/lib/vst/lsp-plugins/lsp-plugins-vst2-1.2.5.so",
                  {"FAIL  load the module and find its entry point: not a VST 2.4 plug-in: "}});
}

// A limiter whose processing does not come back once fuzzing has set its
// parameters so (as it does with seed 34, ahead of a block): the check fails
// at its time limit, naming the step, and the run goes on. Its processing
// also hangs, now and then, while a second thread automates its parameters
// (in about one run in thirty, more often on a loaded machine), as a
// plug-in that is not safe for threads does; that check's verdict is its own.
TEST(ThirdPartyTest, ValidateReportsAPeerThatHangs) {
  expectVerdicts(
      {"/usr/lib/vst/lsp-plugins/limiter-mono.so",
       {kAbortAtBlockSize0,
        "FAIL  parameter fuzzing: the check did not finish within 3 s (at: processing after "
        "parameter 10 set to 0)",
        kStateReadPastItsEnd},
       {},
       {"--seed", "34", "--timeout", "3"},
       {"FAIL  parameters automated from a second thread during processing: the check did not "
        "finish "
        "within 3 s"}});
}

}  // namespace
}  // namespace tarnwick::testing
