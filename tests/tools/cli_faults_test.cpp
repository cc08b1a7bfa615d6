// The command line as users of other tools write it: options before, between
// and after the files, paths as the system writes them, and numbers the
// options refuse in words a person reads; and the rates at which our effect
// cannot work, which the tool names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/tools/tool_checks.h"
#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

// Every order of options and files renders; "IN", "OUT", "IN2" and "DIR"
// stand for the files.
TEST(CliFaultsTest, OptionsWorkBeforeBetweenAndAfterTheFiles) {
  const std::vector<std::vector<std::string>> cases = {
      {"--set", "hell=0.8", "IN", "OUT"},
      {"--set=hell=0.8", "IN", "OUT"},
      {"--automate", "hell=0.9@100", "IN", "OUT"},
      {"--automate=hell=0.9@100", "IN", "OUT"},
      {"IN", "--set", "hell=0.8", "OUT"},
      {"IN", "OUT", "--set", "hell=0.8", "h meat=0.3"},
      {"--set", "hell=0.8", "h meat=0.3", "IN", "OUT"},
      {"--set", "hell=0.8", "--automate", "hell=0.9@100", "IN", "OUT", "--block", "256"},
      {"--set", "hell=0.8", "--", "IN", "OUT"},
      {"IN", "--quiet", "OUT", "--set", "hell=0.8"},
      {"--set", "hell=0.8", "-o", "DIR", "IN", "IN2"},
      {"-o", "DIR", "--set", "hell=0.8", "h meat=0.3", "IN", "--automate", "hell=0.9@100", "IN2"},
  };
  for (const std::vector<std::string>& c : cases) {
    std::string shown;
    for (const std::string& word : c) shown += " " + word;
    SCOPED_TRACE("render" + shown);
    ScratchFolder dir;
    writeWav(dir / "in.wav", testSignal(44100, 2, 4410), wav::Encoding::Pcm16);
    writeWav(dir / "in2.wav", testSignal(44100, 2, 4410, 2), wav::Encoding::Pcm16);
    fs::create_directories(dir / "out");
    std::vector<std::string> args{"render"};
    for (const std::string& word : c)
      args.push_back(word == "IN"    ? (dir / "in.wav").string()
                     : word == "IN2" ? (dir / "in2.wav").string()
                     : word == "OUT" ? (dir / "out.wav").string()
                     : word == "DIR" ? (dir / "out").string()
                                     : word);
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const bool batch = std::find(c.begin(), c.end(), "DIR") != c.end();
    if (batch) {
      EXPECT_EQ(ScratchFolder::namesIn(dir / "out"),
                (std::vector<std::string>{"in.wav", "in2.wav"}));
    } else {
      EXPECT_TRUE(fs::exists(dir / "out.wav"));
    }
  }

  // A word with '=' after --set is a setting only when it holds a number.
  ScratchFolder dir;
  writeWav(dir / "a=b.wav", testSignal(44100, 2, 4410), wav::Encoding::Pcm16);
  const ToolRun named = runTool(
      {"render", "--set", "hell=0.8", (dir / "a=b.wav").string(), (dir / "o=p.wav").string()});
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_TRUE(fs::exists(dir / "o=p.wav"));
  // The other commands with settings take them as render does.
  const ToolRun info = runTool({"info", "--set", "hell=0.8", "h meat=0.3", "--json"});
  EXPECT_EQ(info.exitCode, 0) << info.err;
}

// A path that starts with '/' is a file name on every system (Windows takes
// it as the current drive's root), never an option.
TEST(CliFaultsTest, APathThatStartsWithASlashIsAFileName) {
  ScratchFolder scratch;
  fs::path dir = scratch.path();
#ifdef _WIN32
  // Wine reads such a path as a Unix one, and Windows from the current
  // drive's root; on wine's drive Z:, the Unix root, the two are one.
  if (fs::exists("Z:\\tmp")) dir = fs::path("Z:\\tmp") / scratch.path().filename();
#endif
  fs::create_directories(dir / "out");
  writeWav(dir / "in.wav", testSignal(44100, 2, 4410), wav::Encoding::Pcm16);
  // The folder's path from its drive's root, with forward slashes.
  std::string root = fs::absolute(dir).generic_string();
  root = root.substr(root.find('/'));
  RunOptions options;
  options.workingFolder = dir;
  const ToolRun single =
      runTool({"render", root + "/in.wav", root + "/single.wav", "--quiet"}, options);
  EXPECT_EQ(single.exitCode, 0) << single.err;
  EXPECT_TRUE(fs::exists(dir / "single.wav"));
  const ToolRun batch =
      runTool({"render", "-o", root + "/out", root + "/in.wav", "--quiet"}, options);
  EXPECT_EQ(batch.exitCode, 0) << batch.err;
  EXPECT_TRUE(fs::exists(dir / "out" / "in.wav"));
  std::error_code ignored;
  if (dir != scratch.path()) fs::remove_all(dir, ignored);
}

// Tolerances and other numbers the options refuse are named as given, and
// the message says what the option takes, with no number of hundreds of digits.
TEST(CliFaultsTest, NumberOptionsRefuseWhatTheyCannotTakeInAShortMessage) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 22050), wav::Encoding::Pcm16);
  const struct {
    std::vector<std::string> option;
    const char* message;
  } cases[] = {
      {{"--lufs-tolerance", "-1"}, "--lufs-tolerance: takes a number of 0 or more, not '-1'"},
      {{"--lufs-tolerance", "inf"}, "--lufs-tolerance: takes a number of 0 or more, not 'inf'"},
      {{"--lufs-tolerance", "nan"}, "--lufs-tolerance: takes a number of 0 or more, not 'nan'"},
      {{"--target-lufs", "1e999"}, "--target-lufs: takes a number, not '1e999'"},
      {{"--max-true-peak", "-inf"}, "--max-true-peak: takes a number, not '-inf'"},
      {{"--target-lufs", "1,5"}, "--target-lufs: takes a number, not '1,5'"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"render", (dir / "in.wav").string(), (dir / "out.wav").string()};
    args.insert(args.end(), c.option.begin(), c.option.end());
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_LT(run.err.size(), 200u) << run.err;
  }
  EXPECT_TRUE(dir.files() == std::vector<std::string>{"in.wav"});
  const ToolRun met =
      runTool({"render", (dir / "in.wav").string(), (dir / "out.wav").string(), "--target-lufs",
               "+10", "--lufs-tolerance", "100", "--max-true-peak", "0.5"});
  EXPECT_EQ(met.exitCode, 0) << met.err;
#ifdef _WIN32
  const size_t checked = 1;  // the peak: this build measures no loudness
#else
  const size_t checked = 2;
#endif
  EXPECT_EQ(linesStartingWith(met.out, "  target met").size(), checked) << met.out;
}

// From the rate at which its band filters turn unstable, our effect's output
// is noise and then only its dither: the tool says so once, naming the rate.
TEST(CliFaultsTest, RenderWarnsOnceAtARateOurEffectCannotWorkAt) {
  ScratchFolder dir;
  writeWav(dir / "high.wav", testSignal(5644800, 2, 2048), wav::Encoding::Pcm16);
  writeWav(dir / "high2.wav", testSignal(5644800, 2, 2048, 2), wav::Encoding::Pcm16);
  writeWav(dir / "dsd64.wav", testSignal(2822400, 2, 2048), wav::Encoding::Pcm16);
  fs::create_directories(dir / "out");
  const ToolRun high =
      runTool({"render", "-o", (dir / "out").string(), (dir / "high.wav").string(),
               (dir / "high2.wav").string(), (dir / "dsd64.wav").string(), "--quiet"});
  ASSERT_EQ(high.exitCode, 0) << high.err;
  const std::string warning = "tarnwick render: warning: at 5644800 Hz";
  const size_t at = high.err.find(warning);
  EXPECT_NE(at, std::string::npos) << high.err;
  EXPECT_EQ(high.err.find(warning, at + 1), std::string::npos) << high.err;
  EXPECT_EQ(high.err.find("at 2822400 Hz"), std::string::npos) << high.err;
  // Another plug-in at that rate is its own business.
  const ToolRun other =
      runTool({"render", "--plugin", fixturePath(TARNWICK_PASSTHROUGH_PLUGIN_FILE_NAME).string(),
               (dir / "high.wav").string(), (dir / "other.wav").string(), "--quiet"});
  ASSERT_EQ(other.exitCode, 0) << other.err;
  EXPECT_EQ(other.err.find("warning"), std::string::npos) << other.err;
}

}  // namespace
}  // namespace tarnwick::testing
