// The tool on our VST3 bundle as a user drives it: the same bytes as the VST
// 2.4 module in both precisions with settings and automation, its identity
// and parameter IDs, presets that hold the component's state, and the
// refusals that name the file and leave no output behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/fxp.h"
#include "tests/tools/tool_checks.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

fs::path vst3Bundle() { return fs::path(toolPath()).parent_path() / TARNWICK_VST3_BUNDLE_FROM_BIN; }
// One of the VST3 test plug-ins, by its bundle's name.
fs::path testPlugin(const std::string& name) {
  return (fs::path(toolPath()).parent_path() / TARNWICK_TEST_PLUGINS_FROM_BIN / (name + ".vst3"))
      .lexically_normal();
}

TEST(Vst3ToolTest, RenderEqualsTheVst2RenderByteForByte) {
  expectRendersLikeOurVst2(vst3Bundle().string());
}

TEST(Vst3ToolTest, InfoShowsTheClassAndEachParametersId) {
  const ToolRun run = runTool({"info", "--plugin", vst3Bundle().string(), "--set", "fizz=0.25"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  expectLines(
      run.out,
      {"(VST3, module ", "Name:        Tarnwick\n", "Vendor:      quillmere\n",
       "Version:     1.0.0 (VST 3.7.2)\n", "Category:    Audio Module Class (Fx|Dynamics|Stereo)\n",
       "Class ID:    A130640C1171498ABDDC47587E48E2E7\n", "Controller:  a class of its own\n",
       "Buses:       2 input channels, 2 output channels (main buses)\n", "64-bit:      yes\n",
       "Latency:     0 samples\n", "Parameters:  10\n",
       "  index  id         name             units      value     display\n",
       "      1  1          Fizz                        0.250000  0.250000\n",
       "      9  9          Rarely                      0.500000  0.500000\n"});
}

// A preset saved from the VST3 plug-in holds its component's state, under the
// effect's identifier, and gives the same render again in either format; one
// whose block is cut short is refused before anything is written.
TEST(Vst3ToolTest, PresetsHoldTheComponentsState) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 4410), wav::Encoding::Float32);
  const std::string in = (dir / "in.wav").string(), bundle = vst3Bundle().string();
  ToolRun run = runTool({"render", in, (dir / "a.wav").string(), "--plugin", bundle, "--set",
                         "swing=0.1", "--save-preset", (dir / "p.fxp").string(), "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  host::fxp::Program program;
  std::string error;
  ASSERT_TRUE(host::fxp::read(fileBytes(dir / "p.fxp"), program, error)) << error;
  EXPECT_TRUE(program.opaque);
  EXPECT_EQ(program.pluginId, 0x746E776B);  // "tnwk"
  EXPECT_EQ(program.chunk.size(), 40u);

  run = runTool({"render", in, (dir / "b.wav").string(), "--plugin", bundle, "--preset",
                 (dir / "p.fxp").string(), "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(sameSamples(dir / "a.wav", dir / "b.wav"));

  run = runTool(
      {"render", in, (dir / "c.wav").string(), "--preset", (dir / "p.fxp").string(), "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(sameSamples(dir / "a.wav", dir / "c.wav"));

  program.chunk.resize(39);
  writeFile(dir / "short.fxp", host::fxp::write(program));
  run = runTool({"render", in, (dir / "d.wav").string(), "--plugin", bundle, "--preset",
                 (dir / "short.fxp").string()});
  EXPECT_EQ(run.exitCode, 1);
  expectLines(run.err, {"preset " + (dir / "short.fxp").string() +
                        ": its state block of 39 bytes is shorter than the 40 bytes"});
  EXPECT_FALSE(fs::exists(dir / "d.wav"));
}

TEST(Vst3ToolTest, RefusesBadAutomationBeforeRendering) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 100), wav::Encoding::Float32);
  const struct {
    const char* automate;
    const char* message;
  } cases[] = {
      {"fizz=0.5", "--automate fizz=0.5: give the time after an @"},
      {"fizz=0.5@soon",
       "--automate fizz=0.5@soon: the time soon is neither a frame number nor seconds"},
      {"fizz=0.5@-3", "the time -3 is neither"},
      {"nobody=0.5@10", "--automate nobody=0.5@10: "},
      {"fizz=2@10", "--automate fizz=2@10: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.automate);
    const ToolRun run = runTool({"render", (dir / "in.wav").string(), (dir / "out.wav").string(),
                                 "--plugin", vst3Bundle().string(), "--automate", c.automate});
    EXPECT_EQ(run.exitCode, 2);
    expectLines(run.err, {c.message});
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
  }
}

// Plug-ins the host cannot use: each refusal names the file and the reason,
// and neither command leaves anything behind.
TEST(Vst3ToolTest, RefusesPluginsItCannotUseAndSaysWhy) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 100), wav::Encoding::Float32);
  const struct {
    const char* bundle;
    std::string message;
  } cases[] = {
      {"NoFactory", "not a VST3 plug-in: " + (testPlugin("NoFactory") / "Contents").string()},
      {"FixtureNoEffectClass",
       "no audio effect in " + testPlugin("FixtureNoEffectClass").string() +
           ": its factory lists no class of category \"Audio Module Class\"; it lists "
           "FixtureNoEffectClass (Component Controller Class)"},
      {"FixtureFailsInitialise", " of " + testPlugin("FixtureFailsInitialise").string() +
                                     " failed to initialise: it answered V3_FALSE"},
      {"NoModule", "cannot open plug-in " + testPlugin("NoModule").string() +
                       ": the bundle holds no module for this platform"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle);
    const std::string plugin = testPlugin(c.bundle).string();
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

// A plug-in that is component and controller in one object gets its
// settings before the first frame and its automation at the frames given:
// the fixture's gain is the parameter's value itself.
TEST(Vst3ToolTest, PlacesChangesForAPluginThatIsItsOwnController) {
  ScratchFolder dir;
  const Audio in = testSignal(48000, 2, 3000);
  writeWav(dir / "in.wav", in, wav::Encoding::Float32);
  const ToolRun run =
      runTool({"render", (dir / "in.wav").string(), (dir / "out.wav").string(), "--plugin",
               testPlugin("FixtureSound").string(), "--set", "gain=0.5", "--automate",
               "Gain=0.25@700", "--automate", "0=1@1024", "--block", "512", "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Audio out = readWav(dir / "out.wav");
  ASSERT_EQ(out.frames(), in.frames());
  for (size_t c = 0; c < 2; ++c)
    for (size_t n = 0; n < in.channels[c].size(); ++n) {
      const float gain = n < 700 ? 0.5f : n < 1024 ? 0.25f : 1.0f;
      const float expected = static_cast<float>(in.channels[c][n]) * gain;
      ASSERT_EQ(static_cast<float>(out.channels[c][n]), expected)
          << "channel " << c << " frame " << n;
    }
}

#if HAS_DPF_PEER
// The gain built with another framework: what it reports, and its gain
// applied to the file.
TEST(Vst3ToolTest, HostsAPeerBuiltWithAnotherFramework) {
  const std::string peer = testPlugin("PeerGain").string();
  ToolRun run = runTool({"info", "--plugin", peer});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  expectLines(run.out,
              {"Name:        Peer Gain\n", "Vendor:      peer\n",
               "Controller:  the component itself\n", "64-bit:      no\n", "Parameters:  1\n",
               "      0  0          Gain                        0.500000  1.000000\n"});
  ScratchFolder dir;
  const Audio in = testSignal(44100, 2, 2000);
  writeWav(dir / "in.wav", in, wav::Encoding::Float32);
  run = runTool({"render", (dir / "in.wav").string(), (dir / "out.wav").string(), "--plugin", peer,
                 "--set", "gain=0.25", "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Audio out = readWav(dir / "out.wav");
  ASSERT_EQ(out.frames(), in.frames());
  for (size_t c = 0; c < 2; ++c)
    for (size_t n = 0; n < in.channels[c].size(); ++n)
      ASSERT_EQ(static_cast<float>(out.channels[c][n]),
                static_cast<float>(in.channels[c][n]) * 0.5f)
          << "channel " << c << " frame " << n;
  run = runTool({"render", (dir / "in.wav").string(), (dir / "out64.wav").string(), "--plugin",
                 peer, "--precision", "64"});
  EXPECT_EQ(run.exitCode, 1);
  expectLines(run.err, {peer + ": the plug-in has no 64-bit processing; use --precision 32"});
}
#endif

}  // namespace
}  // namespace tarnwick::testing
