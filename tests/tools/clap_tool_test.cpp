// The tool on CLAP files as a user drives it: our own plug-in gives the same
// samples as the VST 2.4 module in both precisions with settings and
// automation inside a call, its descriptor, ports and parameters, presets
// that move between the two formats; the peer built with another framework;
// and the files it refuses, naming them and leaving no output behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/fxp.h"
#include "tests/tools/tool_checks.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

// One of the CLAP test plug-ins, by its file's stem.
fs::path clapTestPlugin(const std::string& name) {
  return (fs::path(toolPath()).parent_path() / TARNWICK_CLAP_TEST_PLUGINS_FROM_BIN /
          (name + ".clap"))
      .lexically_normal();
}

#if HAS_OWN_CLAP
fs::path ownClap() { return fs::path(toolPath()).parent_path() / TARNWICK_CLAP_FILE_NAME; }

// Changes at frames inside one call land where the VST 2.4 plug-in, whose
// calls the host splits there, has them.
TEST(ClapToolTest, RenderEqualsTheVst2RenderByteForByte) {
  expectRendersLikeOurVst2(ownClap().string());
}

TEST(ClapToolTest, InfoShowsTheDescriptorPortsAndParameters) {
  const ToolRun run = runTool({"info", "--plugin", ownClap().string(), "--set", "fizz=0.25"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  expectLines(
      run.out,
      {"(CLAP 1.1.", "ID:          quillmere.tarnwick\n", "Name:        Tarnwick\n",
       "Vendor:      quillmere\n", "Version:     1.0.0\n", "URL:         \"\"\n", "audio-effect",
       "stereo", "Inputs:      1 port\n",
       "  0: ID 0 \"Input\", 2 channels (stereo), main, 64-bit, in place with port ID 1\n",
       "Outputs:     1 port\n",
       "  0: ID 1 \"Output\", 2 channels (stereo), main, 64-bit, in place with port ID 0\n",
       "64-bit:      yes\n", "Latency:     0 samples\n", "Parameters:  10\n",
       "      1  1          Fizz                        0.000000  1.000000  0.500000  0.250000  "
       "0.250000\n"});
}

// A preset saved from the CLAP plug-in holds its state block under the
// effect's VST 2.4 identifier and gives the same render again in either
// format, and one the VST 2.4 plug-in saved loads into the CLAP one; one whose
// block is cut short is refused before anything is written.
TEST(ClapToolTest, PresetsMoveBetweenClapAndVst2) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 4410), wav::Encoding::Float32);
  const std::string in = (dir / "in.wav").string(), clap = ownClap().string();
  ToolRun run = runTool({"render", in, (dir / "a.wav").string(), "--plugin", clap, "--set",
                         "swing=0.1", "--save-preset", (dir / "clap.fxp").string(), "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  host::fxp::Program program;
  std::string error;
  ASSERT_TRUE(host::fxp::read(fileBytes(dir / "clap.fxp"), program, error)) << error;
  EXPECT_TRUE(program.opaque);
  EXPECT_EQ(program.pluginId, 0x746E776B);  // "tnwk"
  EXPECT_EQ(program.chunk.size(), 40u);

  run = runTool({"render", in, (dir / "b.wav").string(), "--preset", (dir / "clap.fxp").string(),
                 "--quiet", "--save-preset", (dir / "vst2.fxp").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(sameSamples(dir / "a.wav", dir / "b.wav"));
  run = runTool({"render", in, (dir / "c.wav").string(), "--plugin", clap, "--preset",
                 (dir / "vst2.fxp").string(), "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(sameSamples(dir / "a.wav", dir / "c.wav"));

  program.chunk.resize(39);
  writeFile(dir / "short.fxp", host::fxp::write(program));
  run = runTool({"render", in, (dir / "d.wav").string(), "--plugin", clap, "--preset",
                 (dir / "short.fxp").string()});
  EXPECT_EQ(run.exitCode, 1);
  expectLines(run.err, {"preset " + (dir / "short.fxp").string() +
                        ": its state block of 39 bytes is shorter than the 40 bytes"});
  EXPECT_FALSE(fs::exists(dir / "d.wav"));
}
#endif

// A setting lands before the first frame and automation at the frames given,
// inside a call as at its start, in both precisions: the fixture's gain is
// the parameter's value itself.
TEST(ClapToolTest, PlacesChangesAtTheirFramesInsideACall) {
  ScratchFolder dir;
  const Audio in = testSignal(48000, 2, 3000);
  writeWav(dir / "in.wav", in, wav::Encoding::Float64);
  for (const char* precision : {"32", "64"}) {
    SCOPED_TRACE(precision);
    const ToolRun run =
        runTool({"render", (dir / "in.wav").string(), (dir / "out.wav").string(), "--plugin",
                 clapTestPlugin("FixtureSound").string(), "--set", "gain=0.5", "--automate",
                 "Gain=0.25@700", "--automate", "0=1@1024", "--automate", "gain=0.75@1500",
                 "--block", "512", "--precision", precision, "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Audio out = readWav(dir / "out.wav");
    ASSERT_EQ(out.frames(), in.frames());
    for (size_t c = 0; c < 2; ++c)
      for (size_t n = 0; n < in.channels[c].size(); ++n) {
        const double gain = n < 700 ? 0.5 : n < 1024 ? 0.25 : n < 1500 ? 1.0 : 0.75;
        const double x = in.channels[c][n];
        const double expected =
            precision[0] == '3' ? static_cast<float>(static_cast<float>(x) * gain) : x * gain;
        ASSERT_EQ(out.channels[c][n], expected) << "channel " << c << " frame " << n;
      }
  }
}

// Another plug-in's preset holds its state as it gave it, under an
// identifier of its CLAP ID, which stays the same from saving to loading; the
// VST 2.4 plug-in refuses it as another plug-in's.
TEST(ClapToolTest, PresetsOfAnotherPluginHoldItsStateUnderItsOwnIdentifier) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 1000), wav::Encoding::Float32);
  const std::string in = (dir / "in.wav").string(),
                    fixture = clapTestPlugin("FixtureSound").string();
  ToolRun run = runTool({"render", in, (dir / "a.wav").string(), "--plugin", fixture, "--set",
                         "gain=0.25", "--save-preset", (dir / "p.fxp").string(), "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  host::fxp::Program program;
  std::string error;
  ASSERT_TRUE(host::fxp::read(fileBytes(dir / "p.fxp"), program, error)) << error;
  EXPECT_TRUE(program.opaque);
  EXPECT_EQ(program.chunk.size(), 8u);  // the fixture's gain as a double
  run = runTool({"render", in, (dir / "b.wav").string(), "--plugin", fixture, "--preset",
                 (dir / "p.fxp").string(), "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(sameSamples(dir / "a.wav", dir / "b.wav"));
  run = runTool({"render", in, (dir / "c.wav").string(), "--preset", (dir / "p.fxp").string()});
  EXPECT_EQ(run.exitCode, 1);
  expectLines(run.err, {"preset " + (dir / "p.fxp").string() + ": made for another plug-in"});
  EXPECT_FALSE(fs::exists(dir / "c.wav"));
}

// The gain built with another framework: what it reports, its gain applied
// to the file from a setting and from a change at a call's first frame (its
// wrapper applies every change there), and the 64-bit processing it lacks.
TEST(ClapToolTest, HostsThePeerBuiltWithAnotherFramework) {
  const std::string peer = clapTestPlugin("PeerGain").string();
  ToolRun run = runTool({"info", "--plugin", peer, "--set", "gain=0.25"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  expectLines(
      run.out,
      {"ID:          peer.gain\n", "Name:        Peer Gain\n", "Vendor:      peer\n",
       "Features:    audio-effect, stereo\n", "Inputs:      1 port\n",
       "2 channels (no type), main, in place with port ID 0\n", "64-bit:      no\n",
       "Parameters:  1\n",
       "      0  0          Gain             gain       0.000000  2.000000  1.000000  0.500000  "
       "0.500000\n"});
  ScratchFolder dir;
  const Audio in = testSignal(44100, 2, 2000);
  writeWav(dir / "in.wav", in, wav::Encoding::Float32);
  run = runTool({"render", (dir / "in.wav").string(), (dir / "out.wav").string(), "--plugin", peer,
                 "--set", "gain=0.25", "--automate", "gain=1@1024", "--block", "512", "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Audio out = readWav(dir / "out.wav");
  ASSERT_EQ(out.frames(), in.frames());
  for (size_t c = 0; c < 2; ++c)
    for (size_t n = 0; n < in.channels[c].size(); ++n) {
      const float gain = n < 1024 ? 0.5f : 2.0f;
      ASSERT_EQ(static_cast<float>(out.channels[c][n]),
                static_cast<float>(in.channels[c][n]) * gain)
          << "channel " << c << " frame " << n;
    }
  run = runTool({"render", (dir / "in.wav").string(), (dir / "out64.wav").string(), "--plugin",
                 peer, "--precision", "64"});
  EXPECT_EQ(run.exitCode, 1);
  expectLines(run.err, {peer + ": the plug-in has no 64-bit processing; use --precision 32"});
  EXPECT_FALSE(fs::exists(dir / "out64.wav"));
}

// A batch's instances live at once; they share one load of the file, whose
// entry is initialised once (the test plug-in refuses a second init).
TEST(ClapToolTest, ABatchInitialisesTheEntryOnce) {
  ScratchFolder dir;
  std::vector<std::string> args{"render"};
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
    writeWav(dir / name, testSignal(44100, 2, 20000), wav::Encoding::Float32);
    args.push_back((dir / name).string());
  }
  fs::create_directories(dir / "out");
  args.insert(args.end(), {"-o", (dir / "out").string(), "-j", "3", "--quiet", "--plugin",
                           clapTestPlugin("FixtureSound").string()});
  const ToolRun run = runTool(args);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ScratchFolder::namesIn(dir / "out"),
            (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
}

// CLAP files the host cannot use: each refusal names the file and the reason,
// and neither command leaves anything behind.
TEST(ClapToolTest, RefusesFilesItCannotUseAndSaysWhy) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 100), wav::Encoding::Float32);
  const struct {
    const char* file;
    std::string message;
  } cases[] = {
      {"NoEntry",
       "not a CLAP plug-in: " + clapTestPlugin("NoEntry").string() + " exports no clap_entry"},
      {"InitFails",
       "cannot load plug-in " + clapTestPlugin("InitFails").string() + ": its entry's init failed"},
      {"NoPlugin",
       "no plug-in in " + clapTestPlugin("NoPlugin").string() + ": its factory lists none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string plugin = clapTestPlugin(c.file).string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", "--plugin", plugin},
          {"render", (dir / "in.wav").string(), (dir / "out.wav").string(), "--plugin", plugin}}) {
      const ToolRun run = runTool(args);
      EXPECT_EQ(run.exitCode, 1);
      expectLines(run.err, {c.message});
      EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
  }
}

}  // namespace
}  // namespace tarnwick::testing
