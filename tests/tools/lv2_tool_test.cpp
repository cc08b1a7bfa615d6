// The tool on LV2 plug-ins (Linux): our bundle renders the VST 2.4 build's
// samples bit for bit with settings and automation, info shows the ports and
// the values both ways, the validator passes our bundle and peers from
// Debian's packages and finds each fault of the faulty bundle, and what it
// cannot use is refused, naming it, with nothing left behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_checks.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

const std::string kBundle = TARNWICK_LV2_BUNDLE;
const std::string kFaultyBundle = TARNWICK_LV2_FAULTY_BUNDLE;

// Heap use is counted where no sanitizer brings its own allocator.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCountsHeap = false;
#else
constexpr bool kCountsHeap = true;
#endif

// What a plug-in with no fault gets: every check passed.
std::vector<std::string> allPassed() {
  return {"PASS  find the plug-in and read its data",
          "PASS  make an instance of the plug-in",
          "PASS  ports and ranges",
          "PASS  odd block sizes",
          "PASS  activation at 44.1 to 96 kHz",
          "PASS  output finite and within bound",
          kCountsHeap ? "PASS  no allocation in run" : "SKIP  no allocation in run",
          "PASS  unload the module"};
}

// Each check's verdict and name, the detail after them left out, in order.
std::vector<std::string> verdicts(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream text(out);
  for (std::string line; std::getline(text, line);)
    if (line.rfind("PASS  ", 0) == 0 || line.rfind("FAIL  ", 0) == 0 ||
        line.rfind("SKIP  ", 0) == 0)
      lines.push_back(line.substr(0, line.find(':')));
  return lines;
}

// The plug-ins lilv finds are those of one folder while it lives.
class Lv2Path {
 public:
  explicit Lv2Path(const std::string& folder) { setenv("LV2_PATH", folder.c_str(), 1); }
  ~Lv2Path() { unsetenv("LV2_PATH"); }
};

bool installed(const std::string& uri) {
  return runTool({"info", "--plugin", uri}).err.find("is installed") == std::string::npos;
}

// A peer comes from a Debian package that scripts/install-deps.sh installs:
// missing, it skips the test, and fails it under CI.
#define REQUIRE_PEER(uri, package)                                                      \
  if (!installed(uri)) {                                                                \
    if (std::getenv("CI")) FAIL() << uri << " is not installed (Debian's " package ")"; \
    GTEST_SKIP() << uri << " is not installed (Debian's " package ")";                  \
  }

TEST(Lv2ToolTest, RenderEqualsTheVst2RenderBitForBit) {
  const std::vector<std::string> settings{
      "--set",         "hell=0.8",      "3=0.2",           "h_meat=0.3", "--automate",
      "fizz=0.9@1000", "--automate",    "Satan=0.6@0.25s", "--automate", "hell=0.1@6007",
      "--automate",    "rarely=1@6007", "--automate",      "9=0@9000"};
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(48000, 2, 24000), wav::Encoding::Float32);
  for (const char* block : {"512", "300"}) {
    SCOPED_TRACE(block);
    auto render = [&](const std::string& out, const std::vector<std::string>& plugin) {
      std::vector<std::string> args{
          "render", (dir / "in.wav").string(), (dir / out).string(), "--quiet", "--block", block};
      args.insert(args.end(), plugin.begin(), plugin.end());
      args.insert(args.end(), settings.begin(), settings.end());
      const ToolRun run = runTool(args);
      EXPECT_EQ(run.exitCode, 0) << run.err;
    };
    render("vst2.wav", {});
    render("lv2.wav", {"--plugin", kBundle});
    EXPECT_EQ(readWav(dir / "lv2.wav").frames(), 24000);
    EXPECT_TRUE(sameSamples(dir / "vst2.wav", dir / "lv2.wav"))
        << "the LV2 render differs from the VST 2.4 render";
  }
  // By URI, found on the LV2 path, the same.
  Lv2Path path(fs::path(kBundle).parent_path().string());
  std::vector<std::string> args{
      "render",   (dir / "in.wav").string(), (dir / "uri.wav").string(), "--quiet",
      "--plugin", "urn:quillmere:tarnwick"};
  args.insert(args.end(), settings.begin(), settings.end());
  const ToolRun run = runTool(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(sameSamples(dir / "vst2.wav", dir / "uri.wav"));
}

TEST(Lv2ToolTest, InfoShowsThePortsAndTheValuesBothWays) {
  const ToolRun run = runTool({"info", "--plugin", kBundle, "--set", "h_meat=0.3", "swing=1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  expectLines(
      run.out,
      {"(LV2, URI urn:quillmere:tarnwick)\n", "Name:        Tarnwick\n", "Author:      quillmere\n",
       "Bundle:      " + fs::canonical(kBundle).string() + "/\n", "Requires:    none\n",
       "Optional:    http://lv2plug.in/ns/lv2core#hardRTCapable\n",
       "Audio:       2 inputs, 2 outputs (32-bit)\n", "Ports:       14\n",
       "      0  audio in     in_left          Left In                  -          -          -\n",
       "     10  control in   h_meat           H Meat                   0          1          "
       "0.5\n",
       "Parameters:  10 (the control inputs)\n",
       "      6  10    h_meat           H Meat                   0.3        0.300000\n",
       "      8  12    swing            Swing                    1          1.000000\n"});
}

TEST(Lv2ToolTest, ValidatePassesOnOurBundle) {
  const ToolRun run = runTool({"validate", "--seed", "3", "--plugin", kBundle});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(verdicts(run.out), allPassed()) << run.out;
  expectLines(run.out,
              {"Validating " + kBundle + " as LV2 (seed 3)\n", "(bound 1.00000012)",
               kCountsHeap ? ": 8 checks, 8 passed, 0 failed, 0 skipped, 0 warnings (seed 3)\n"
                           : ": 8 checks, 7 passed, 0 failed, 1 skipped, 0 warnings (seed 3)\n"});
}

// Peers from Debian's packages (Lv2PeerTest: they leak on their own, so the
// sanitizer run leaves them out).
TEST(Lv2PeerTest, InfoTakesSymbolsAndCoversTheRange) {
  // A peer whose symbols differ from its names: "m" is a symbol, though as a
  // name's prefix it would fit Mode and Meters; 0 to 1 covers the port's range.
  REQUIRE_PEER("http://lsp-plug.in/plugins/lv2/comp_delay_stereo", "lsp-plugins-lv2");
  const ToolRun run =
      runTool({"info", "--plugin", "http://lsp-plug.in/plugins/lv2/comp_delay_stereo", "--set",
               "m=0.5", "g_out=0.25"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  expectLines(run.out,
              {"Class:       Delay Plugin\n",
               "     14  control in   g_out            Output gain              0          1000    "
               "   1          logarithmic\n",
               "      4  8     m                Meters                   100        0.500000\n",
               "     10  14    g_out            Output gain              250        0.250000\n"});
}

// Stereo and mono, with atom ports, and one of a bundle of many: they pass
// every check.
TEST(Lv2PeerTest, ValidateRunsOnPeers) {
  const char* const peers[] = {
      "http://gareus.org/oss/lv2/balance",
      "http://gareus.org/oss/lv2/nodelay",
      "http://gareus.org/oss/lv2/dpl#stereo",
  };
  for (const char* peer : peers) REQUIRE_PEER(peer, "x42-plugins");
  const char* const lsp = "http://lsp-plug.in/plugins/lv2/comp_delay_stereo";
  REQUIRE_PEER(lsp, "lsp-plugins-lv2");
  for (const char* peer : {peers[0], peers[1], peers[2], lsp}) {
    SCOPED_TRACE(peer);
    const ToolRun run = runTool({"validate", "--quick", "--seed", "7", "--plugin", peer});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(verdicts(run.out), allPassed()) << run.out;
  }
}

// Each plug-in of the faulty bundle fails the check that looks for its
// fault, and that check alone.
TEST(Lv2ToolTest, ValidateFindsEachFaultOfTheFaultyBundle) {
  Lv2Path path(fs::path(kFaultyBundle).parent_path().string());
  const struct {
    const char* uri;
    std::vector<std::string> failures;
  } cases[] = {
      {"urn:tarnwick-test:unwritten",
       {"FAIL  odd block sizes: in runs of 7 frames: 4095 output samples left unwritten"}},
      {"urn:tarnwick-test:allocates",
       kCountsHeap
           ? std::vector<
                 std::string>{"FAIL  no allocation in run: 31 heap allocations or releases in 16 "
                              "runs, the first in run 1"}
           : std::vector<std::string>{}},
      {"urn:tarnwick-test:bad-range",
       {"FAIL  ports and ranges: port 4 (gain)'s default 2 lies outside its range 0 to 1",
        "FAIL  output finite and within bound: at 44100 Hz: "}},
      {"urn:tarnwick-test:needs-feature",
       {"FAIL  make an instance of the plug-in: the LV2 plug-in urn:tarnwick-test:needs-feature "
        "requires features "
        "this host does not offer: http://lv2plug.in/ns/ext/worker#schedule"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    const ToolRun run = runTool({"validate", "--quick", "--seed", "7", "--plugin", c.uri});
    EXPECT_EQ(run.exitCode, c.failures.empty() ? 0 : 1) << run.out << run.err;
    const std::vector<std::string> failed = linesStartingWith(run.out, "FAIL");
    ASSERT_EQ(failed.size(), c.failures.size()) << run.out;
    for (size_t i = 0; i < failed.size(); ++i)
      EXPECT_EQ(failed[i].rfind(c.failures[i], 0), 0u) << failed[i];
  }
}

// What the host cannot use: each refusal names it and says why, exit 1,
// and no output file.
TEST(Lv2ToolTest, RefusesWhatItCannotUseAndSaysWhy) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 100), wav::Encoding::Float32);
  fs::create_directory(dir / "empty.lv2");
  const std::string empty = (dir / "empty.lv2").string();
  Lv2Path path(fs::path(kFaultyBundle).parent_path().string());
  const struct {
    std::string plugin;
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {"urn:tarnwick-test:absent",
       {},
       "no LV2 plug-in urn:tarnwick-test:absent is installed (searched LV2_PATH="},
      {empty, {}, "no LV2 plug-in in " + empty + ": the folder holds no manifest.ttl"},
      {kFaultyBundle,
       {},
       "the LV2 bundle " + kFaultyBundle +
           " holds 5 plug-ins; give the URI of one:\n  urn:tarnwick-test:"},
      {"urn:tarnwick-test:needs-feature",
       {},
       "urn:tarnwick-test:needs-feature: the LV2 plug-in urn:tarnwick-test:needs-feature requires "
       "features this host "
       "does not offer: http://lv2plug.in/ns/ext/worker#schedule"},
      {"urn:tarnwick-test:allocates",
       {"--save-preset", (dir / "p.fxp").string()},
       "urn:tarnwick-test:allocates: an LV2 plug-in keeps no FXP presets"},
      {"urn:tarnwick-test:allocates",
       {"--precision", "64"},
       "the plug-in has no 64-bit processing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> render{"render", (dir / "in.wav").string(), (dir / "out.wav").string(),
                                    "--plugin", c.plugin};
    render.insert(render.end(), c.options.begin(), c.options.end());
    std::vector<std::vector<std::string>> runs{render};
    if (c.options.empty()) runs.push_back({"info", "--plugin", c.plugin});
    for (const std::vector<std::string>& args : runs) {
      const ToolRun run = runTool(args);
      EXPECT_EQ(run.exitCode, 1);
      expectLines(run.err, {c.message});
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"empty.lv2", "in.wav"}));
  }
}

// Settings reach the first frame, and changes inside a call the frame they
// name, the run split there; the fixture's output is its input times the
// gain, whose range 0 to 4 the setting covers.
TEST(Lv2ToolTest, PlacesChangesAtTheirFrames) {
  Lv2Path path(fs::path(kFaultyBundle).parent_path().string());
  ScratchFolder dir;
  const Audio in = testSignal(48000, 2, 3000);
  writeWav(dir / "in.wav", in, wav::Encoding::Float32);
  const ToolRun run = runTool({"render", (dir / "in.wav").string(), (dir / "out.wav").string(),
                               "--plugin", "urn:tarnwick-test:gain", "--set", "level=0.5",
                               "--automate", "Gain=0.25@700", "--automate", "0=0.125@1024",
                               "--automate", "level=1@1500", "--block", "512", "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Audio out = readWav(dir / "out.wav");
  ASSERT_EQ(out.frames(), 3000);
  for (size_t c = 0; c < 2; ++c)
    for (size_t n = 0; n < 3000; ++n) {
      const float gain = n < 700 ? 2.0f : n < 1024 ? 1.0f : n < 1500 ? 0.5f : 4.0f;
      ASSERT_EQ(out.channels[c][n], double(float(in.channels[c][n]) * gain))
          << "channel " << c << ", frame " << n;
    }
}

// A mono peer gets the mean of the two channels, and its one output goes to
// both (the delay line at its default of no delay passes the input through).
TEST(Lv2PeerTest, MonoPluginGetsTheMeanOfBothChannels) {
  REQUIRE_PEER("http://gareus.org/oss/lv2/nodelay", "x42-plugins");
  ScratchFolder dir;
  Audio in;
  in.sampleRate = 44100;
  in.channels.assign(2, std::vector<double>(2000, 0.0));
  in.channels[0][10] = 0.5;
  in.channels[1][20] = 0.25;
  writeWav(dir / "in.wav", in, wav::Encoding::Float32);
  const ToolRun run = runTool({"render", (dir / "in.wav").string(), (dir / "out.wav").string(),
                               "--quiet", "--plugin", "http://gareus.org/oss/lv2/nodelay"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Audio out = readWav(dir / "out.wav");
  ASSERT_EQ(out.channels.size(), 2u);
  for (const std::vector<double>& channel : out.channels) {
    for (size_t n = 0; n < channel.size(); ++n) {
      const double expected = n == 10 ? 0.25 : n == 20 ? 0.125 : 0.0;
      ASSERT_EQ(channel[n], expected) << "frame " << n;
    }
  }
}

}  // namespace
}  // namespace tarnwick::testing
