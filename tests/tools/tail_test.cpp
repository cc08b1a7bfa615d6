// render --tail: what follows IN's end in OUT. The echo fixture's output dies
// away by 6 dB each 2000 frames once its input is silent, and it reports the
// tail its "Tail" parameter says (see echo_plugin.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/decibels.h"
#include "tests/tools/tool_checks.h"
#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int32_t kRate = 44100;
constexpr int64_t kBurst = 4410;  // IN's sound, 0.1 s
const double kQuietLevel = std::pow(10.0, -90.0 / 20.0);
constexpr int64_t kQuietFrames = 4410;  // 100 ms

std::string echoPlugin() { return fixturePath(TARNWICK_ECHO_PLUGIN_FILE_NAME).string(); }

// The burst, then silence frames of silence.
Audio burstThenSilence(int64_t silence, int32_t rate = kRate) {
  Audio audio = testSignal(rate, 2, kBurst);
  for (auto& c : audio.channels) c.resize(static_cast<size_t>(kBurst + silence), 0.0);
  return audio;
}

struct Render {
  ToolRun run;
  Json file;  // the file's entry in the JSON
  Audio out;
};

// IN through the plug-in to OUT with the options, the JSON asked for.
Render render(const ScratchFolder& folder, const std::string& plugin, const Audio& in,
              const std::vector<std::string>& options, const std::string& name = "out.wav") {
  const fs::path input = folder / "in.wav", output = folder / name;
  writeWav(input, in, wav::Encoding::Float32);
  std::vector<std::string> args = {"render",       "--plugin",      plugin,
                                   input.string(), output.string(), "--json"};
  args.insert(args.end(), options.begin(), options.end());
  Render r;
  r.run = runTool(args);
  const Json document = Json::parse(r.run.out, nullptr, false);
  if (!document.is_discarded() && document.contains("files")) r.file = document["files"][0];
  if (r.run.exitCode == 0) r.out = readWav(output);
  return r;
}

bool quietFrame(const Audio& audio, int64_t frame) {
  for (const auto& c : audio.channels)
    if (!(std::fabs(c[static_cast<size_t>(frame)]) < kQuietLevel)) return false;
  return true;
}

// The first frames of a, sample for sample, are b's.
bool startsWith(const Audio& a, const Audio& b) {
  if (a.channels.size() != b.channels.size() || a.frames() < b.frames()) return false;
  for (size_t c = 0; c < a.channels.size(); ++c)
    if (std::memcmp(a.channels[c].data(), b.channels[c].data(),
                    b.channels[c].size() * sizeof(double)) != 0)
      return false;
  return true;
}

// The tail in the JSON is what OUT holds past IN, and says why it ended.
void expectTail(const Render& r, int64_t inFrames, const std::string& end) {
  ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
  const int64_t tail = r.out.frames() - inFrames;
  EXPECT_EQ(r.file["tail"]["frames"], tail);
  EXPECT_EQ(r.file["tail"]["seconds"], double(tail) / r.out.sampleRate);
  EXPECT_EQ(r.file["tail"]["end"], end);
  EXPECT_EQ(r.file["frames"], r.out.frames());
}

TEST(TailTest, AutoStopsAtTheFirstOfQuietTheReportedTailAndMaxTail) {
  struct Case {
    const char* what;
    int64_t silence;  // IN's silence after the burst
    std::vector<std::string> options;
    const char* end;
    int64_t frames;  // the tail's; -1: wherever the output has been quiet for 100 ms
  };
  const Case cases[] = {
      {"no answer: until quiet", 0, {"--tail", "auto"}, "quiet", -1},
      {"reports 1000 frames", 0, {"--tail", "auto", "--set", "Tail=0.01"}, "reported", 1000},
      {"reports no tail", 0, {"--tail", "auto", "--set", "Tail=0.00001"}, "no-tail", 0},
      {"cut at --max-tail", 0, {"--tail", "auto", "--max-tail", "0.25"}, "max-tail", 11025},
      {"max-tail below the reported tail",
       0,
       {"--tail", "auto", "--set", "Tail=0.5", "--max-tail", "0.25"},
       "max-tail",
       11025},
      {"IN ends quiet already", 2 * kRate, {"--tail", "auto"}, "quiet", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    const Audio in = burstThenSilence(c.silence);
    const Render none = render(folder, echoPlugin(), in, {}, "none.wav");
    ASSERT_EQ(none.run.exitCode, 0) << none.run.err;
    EXPECT_TRUE(none.file["tail"].is_null());
    const Render r = render(folder, echoPlugin(), in, c.options);
    expectTail(r, in.frames(), c.end);
    // The tail only adds: what came of IN is as without one.
    EXPECT_TRUE(startsWith(r.out, none.out));
    if (c.frames >= 0) {
      EXPECT_EQ(r.out.frames() - in.frames(), c.frames);
      continue;
    }
    // OUT ends with 100 ms below -90 dBFS, and the frame before them is not.
    const int64_t frames = r.out.frames();
    ASSERT_GT(frames - in.frames(), kQuietFrames);
    for (int64_t f = frames - kQuietFrames; f < frames; ++f)
      ASSERT_TRUE(quietFrame(r.out, f)) << "frame " << f << " of " << frames;
    EXPECT_FALSE(quietFrame(r.out, frames - kQuietFrames - 1));
  }
}

TEST(TailTest, SecondsAddExactlyTheRoundedFrames) {
  struct Case {
    int32_t rate;
    const char* seconds;
    int64_t frames;
  };
  // 0.000091552734375 s is 1.5 frames at 16384 Hz, exactly: halves round up.
  const Case cases[] = {{kRate, "0.3", 13230}, {16384, "0.000091552734375", 2}, {kRate, "0", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    ScratchFolder folder;
    const Audio in = burstThenSilence(0, c.rate);
    const Render r = render(folder, echoPlugin(), in, {"--tail", c.seconds, "--block", "1000"});
    expectTail(r, in.frames(), "length");
    EXPECT_EQ(r.out.frames() - in.frames(), c.frames);
  }
  // The tail is the echo dying away, the same whichever way its end is chosen.
  ScratchFolder folder;
  const Audio in = burstThenSilence(0);
  const Render length = render(folder, echoPlugin(), in, {"--tail", "0.3"}, "length.wav");
  const Render automatic = render(folder, echoPlugin(), in, {"--tail", "auto"}, "auto.wav");
  ASSERT_EQ(automatic.run.exitCode, 0) << automatic.run.err;
  EXPECT_TRUE(startsWith(automatic.out, length.out));
  // The summary line says how long the tail is, and why.
  const ToolRun summary = runTool({"render", "--plugin", echoPlugin(), (folder / "in.wav").string(),
                                   (folder / "summary.wav").string(), "--tail", "0.3"});
  expectLines(summary.out, {"summary.wav: 0.40 s at 44100 Hz, with a tail of 0.300 s (13230 "
                            "frames, as asked), "});
}

TEST(TailTest, AutomationLevelsAndLoudnessSeeTheTail) {
  ScratchFolder folder;
  const Audio in = burstThenSilence(0);
  const int64_t silenced = in.frames() + 6000;
  const Render r = render(folder, echoPlugin(), in,
                          {"--tail", "0.3", "--automate", "Level=0@" + std::to_string(silenced)});
  ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
  EXPECT_EQ(r.run.err.find("past the end"), std::string::npos) << r.run.err;
  EXPECT_FALSE(quietFrame(r.out, silenced - 1));
  for (int64_t f = silenced; f < r.out.frames(); ++f) ASSERT_TRUE(quietFrame(r.out, f));
  // Each channel's RMS level is OUT's, tail and all.
  for (size_t c = 0; c < 2; ++c) {
    double sum = 0.0;
    for (double s : r.out.channels[c]) sum += s * s;
    const double rms = analysis::rmsDbfs(sum / double(r.out.frames()));
    EXPECT_NEAR(r.file["out"]["channels"][c]["rmsDbfs"].get<double>(), rms, 1e-6);
  }
  const Render none = render(folder, echoPlugin(), in, {}, "none.wav");
  if (r.file["out"]["loudness"]["integratedLufs"].is_number()) {
    EXPECT_NE(r.file["out"]["loudness"]["integratedLufs"],
              none.file["out"]["loudness"]["integratedLufs"]);
  }
  // A change past the tail's end is said to be.
  const Render past = render(folder, echoPlugin(), in,
                             {"--tail", "0.1", "--automate", "Level=0@999999"}, "past.wav");
  expectLines(past.run.err, {"--automate at frame 999999 is past the end of " +
                             (folder / "in.wav").string() + " and its tail (8820 frames)"});
}

TEST(TailTest, BadTailsAreRefused) {
  ScratchFolder folder;
  const Audio in = burstThenSilence(0);
  for (const std::vector<std::string>& options : {std::vector<std::string>{"--tail", "some"},
                                                  {"--tail", "-1"},
                                                  {"--tail", "1e9"},
                                                  {"--tail", "nan"},
                                                  {"--max-tail", "-0.5"},
                                                  {"--max-tail", "inf"}}) {
    const Render r = render(folder, echoPlugin(), in, options);
    EXPECT_EQ(r.run.exitCode, 2) << options[1];
    EXPECT_NE(r.run.err.find(options[0] + ": takes"), std::string::npos) << r.run.err;
    EXPECT_FALSE(fs::exists(folder / "out.wav"));
  }
}

#ifdef TARNWICK_TEST_PLUGINS_FROM_BIN
fs::path vst3Fixture(const std::string& name) {
  return (fs::path(toolPath()).parent_path() / TARNWICK_TEST_PLUGINS_FROM_BIN / (name + ".vst3"))
      .lexically_normal();
}
#endif
#ifdef TARNWICK_CLAP_TEST_PLUGINS_FROM_BIN
fs::path clapFixture(const std::string& name) {
  return (fs::path(toolPath()).parent_path() / TARNWICK_CLAP_TEST_PLUGINS_FROM_BIN /
          (name + ".clap"))
      .lexically_normal();
}
#endif

// The VST3 and CLAP gains' answers: none from the sound ones and our own
// effect's VST3 build; an endless tail (VST3), which the output's falling
// quiet or --max-tail ends, and 1000 frames (CLAP). LV2 says nothing.
TEST(TailTest, EachFormatsAnswerCounts) {
  struct Case {
    std::string plugin;
    std::vector<std::string> options;
    const char* end;
    int64_t frames;
  };
  std::vector<Case> cases;
  // Our own effect's VST 2.4 build answers the base's "not known"; it is known
  // to have no tail all the same.
  cases.push_back(
      {fixturePath(TARNWICK_PLUGIN_FILE_NAME).string(), {"--max-tail", "0.01"}, "no-tail", 0});
#ifdef TARNWICK_TEST_PLUGINS_FROM_BIN
  cases.push_back({vst3Fixture("FixtureSound").string(), {}, "no-tail", 0});
  // Our own effect's VST3 build answers no tail.
  cases.push_back({(fs::path(toolPath()).parent_path() / TARNWICK_VST3_BUNDLE_FROM_BIN).string(),
                   {},
                   "no-tail",
                   0});
  cases.push_back(
      {vst3Fixture("FixtureInfiniteTail").string(), {"--max-tail", "0.05"}, "max-tail", 2205});
  cases.push_back({vst3Fixture("FixtureInfiniteTail").string(), {}, "quiet", kQuietFrames});
#endif
#ifdef TARNWICK_CLAP_TEST_PLUGINS_FROM_BIN
  cases.push_back({clapFixture("FixtureSound").string(), {}, "no-tail", 0});
  cases.push_back({clapFixture("FixtureTail").string(), {}, "reported", 1000});
#endif
#ifdef TARNWICK_LV2_BUNDLE
  // LV2 has no such question, but our own effect is known to have no tail in
  // every format (its output is not quiet 10 ms after the burst, so the level
  // rule would have run to --max-tail).
  cases.push_back({TARNWICK_LV2_BUNDLE, {"--max-tail", "0.01"}, "no-tail", 0});
#endif
  if (cases.empty()) GTEST_SKIP() << "no VST3, CLAP or LV2 hosting in this build";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin + " " + (c.options.empty() ? "" : c.options[1]));
    ScratchFolder folder;
    const Audio in = burstThenSilence(0);
    std::vector<std::string> options = {"--tail", "auto"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const Render r = render(folder, c.plugin, in, options);
    expectTail(r, in.frames(), c.end);
    EXPECT_EQ(r.out.frames() - in.frames(), c.frames);
  }
}

}  // namespace
}  // namespace tarnwick::testing
