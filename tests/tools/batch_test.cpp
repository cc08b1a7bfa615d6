// tarnwick render -o DIR as a user drives it: a batch writes each file as its
// render alone would, a bad file costs only itself, what cannot be done is
// refused before anything is written, and an interruption leaves no file
// half-written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "tests/tools/tool_checks.h"
#include "tests/tools/tool_runner.h"

#ifndef _WIN32
#include <csignal>
#endif

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

// Twenty short inputs, each unlike the others: rate, channels, length,
// sample format and signal vary. PCM, so that an output's bytes depend on
// its samples alone.
std::vector<std::string> writeInputs(const fs::path& folder) {
  const wav::Encoding encodings[] = {wav::Encoding::Pcm16, wav::Encoding::Pcm24,
                                     wav::Encoding::Pcm32};
  fs::create_directories(folder);
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) {
    const int32_t rate = i % 2 == 0 ? 44100 : 48000;
    const int channels = i % 5 == 3 ? 1 : 2;
    const int64_t frames = 2000 + 737 * i;  // 45 to 340 ms
    const std::string name = "in" + std::to_string(i) + ".wav";
    writeWav(folder / name, testSignal(rate, channels, frames, static_cast<uint32_t>(i + 1)),
             encodings[i % 3]);
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> batchArgs(const fs::path& inputs, const std::vector<std::string>& names,
                                   const fs::path& out, const std::vector<std::string>& options) {
  std::vector<std::string> args{"render"};
  for (const std::string& name : names) args.push_back((inputs / name).string());
  args.insert(args.end(), {"-o", out.string()});
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

TEST(BatchTest, EveryFileIsWhatItsRenderAloneGives) {
  ScratchFolder dir;
  const std::vector<std::string> names = writeInputs(dir / "in");
  for (const char* precision : {"32", "64"}) {
    SCOPED_TRACE(std::string(precision) + "-bit");
    const std::vector<std::string> options{"--precision", precision,        "--set",  "hell=0.7",
                                           "--automate",  "fizz=0.9@0.02s", "--quiet"};
    const fs::path alone = dir / (std::string("alone") + precision),
                   batch = dir / (std::string("batch") + precision);
    fs::create_directories(alone);
    fs::create_directories(batch);
    std::vector<std::unique_ptr<ToolProcess>> singles;
    for (const std::string& name : names) {
      std::vector<std::string> args{"render", (dir / "in" / name).string(),
                                    (alone / name).string()};
      args.insert(args.end(), options.begin(), options.end());
      singles.push_back(std::make_unique<ToolProcess>(args));
    }
    for (auto& single : singles) ASSERT_EQ(single->wait().exitCode, 0);
    std::vector<std::string> args = batchArgs(dir / "in", names, batch, options);
    args.insert(args.end(), {"-j", "4"});
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ScratchFolder::namesIn(batch), ScratchFolder::namesIn(alone));
    for (const std::string& name : names) {
      const std::vector<uint8_t> bytes = fileBytes(batch / name);
      EXPECT_GT(bytes.size(), 1000u) << name;
      EXPECT_TRUE(bytes == fileBytes(alone / name)) << name << " differs from its render alone";
    }
  }
}

// A corrupt file among them is reported by name; the other nineteen are
// written, each with its summary line, in the order of the inputs.
TEST(BatchTest, ABadFileIsReportedAndTheOthersAreWritten) {
  ScratchFolder dir;
  const std::vector<std::string> names = writeInputs(dir / "in");
  std::vector<uint8_t> bytes = fileBytes(dir / "in" / names[7]);
  std::fill(bytes.begin(), bytes.begin() + 16, uint8_t('x'));
  writeFile(dir / "in" / names[7], bytes);
  fs::create_directories(dir / "out");
  const ToolRun run = runTool(batchArgs(dir / "in", names, dir / "out", {"-j", "4"}));
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("cannot read " + (dir / "in" / names[7]).string()), std::string::npos)
      << run.err;
  std::vector<std::string> written = names, summaries;
  written.erase(written.begin() + 7);
  for (const std::string& name : written) summaries.push_back((dir / "out" / name).string() + ": ");
  std::vector<std::string> lines = linesStartingWith(run.out, (dir / "out").string());
  ASSERT_EQ(lines.size(), summaries.size()) << run.out;
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].rfind(summaries[i], 0), 0u) << lines[i];
  std::sort(written.begin(), written.end());
  EXPECT_EQ(ScratchFolder::namesIn(dir / "out"), written);
}

// What cannot be done is said, naming what is wrong, before anything is
// written.
TEST(BatchTest, RefusalsNameWhatIsWrongAndWriteNothing) {
  ScratchFolder dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  fs::create_directories(dir / "out");
  for (const char* name : {"a/x.wav", "a/y.wav", "b/x.wav"})
    writeWav(dir / name, testSignal(44100, 2, 2000), wav::Encoding::Pcm16);
  writeFile(dir / "out" / "keep.txt", {'k'});
  writeFile(dir / "file", {'f'});
  const std::string a = (dir / "a").string(), ax = (dir / "a" / "x.wav").string(),
                    ay = (dir / "a" / "y.wav").string(), bx = (dir / "b" / "x.wav").string(),
                    out = (dir / "out").string();
#ifndef _WIN32
  fs::create_hard_link(ax, dir / "out" / "x.wav");
  fs::create_symlink(ay, dir / "out" / "y.wav");
#endif
  const struct {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> messages;
  } cases[] = {
      {"two inputs of one name", {ay, ax, bx, "-o", out}, 2, {ax, bx, "both"}},
      {"-j 0", {ax, "-o", out, "-j", "0"}, 2, {"-j", "'0'"}},
      {"a folder as input", {ax, a, "-o", out}, 2, {a, "is a folder"}},
      {"an output folder in a folder that does not exist",
       {ax, "-o", (dir / "nowhere" / "deeper").string()},
       1,
       {(dir / "nowhere" / "deeper").string(), "no such folder"}},
      {"an output folder that is a file",
       {ax, "-o", (dir / "file").string()},
       1,
       {(dir / "file").string(), "not a folder"}},
      {"the inputs' own folder", {ay, "-o", a}, 2, {ay, "never writes over its input"}},
      {"no input", {"-o", out}, 2, {"at least one input"}},
      {"a preset to save",
       {ax, "-o", out, "--save-preset", (dir / "p.fxp").string()},
       2,
       {"--save-preset"}},
#ifndef _WIN32
      // Even root may not make files there.
      {"an output folder that cannot be written",
       {ax, "-o", "/sys"},
       1,
       {"/sys", "Permission denied"}},
      {"an output that is a hard link of an input",
       {ax, "-o", out},
       2,
       {ax, "never writes over its input"}},
      {"an output that is a link to an input",
       {ay, "-o", out},
       2,
       {ay, "never writes over its input"}},
#endif
  };
  const auto before = [&] {
    std::vector<std::vector<std::string>> listings;
    for (const char* folder : {"", "a", "b", "out"})
      listings.push_back(ScratchFolder::namesIn(dir / folder));
    return listings;
  };
  const auto listings = before();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    for (const std::string& m : c.messages)
      EXPECT_NE(run.err.find(m), std::string::npos) << m << " in:\n" << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(before(), listings);
  }
}

#ifndef _WIN32
// SIGINT or SIGTERM while a batch runs: the file finished by then stays as
// it is, and nothing of the one in progress is left. The test plug-in
// stalls at its third call, which a file of two blocks never reaches.
TEST(BatchTest, AnInterruptionLeavesTheFinishedFilesAndNothingElse) {
  for (int interruption : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(interruption));
    ScratchFolder dir;
    writeWav(dir / "short.wav", testSignal(44100, 2, 1000), wav::Encoding::Pcm16);
    writeWav(dir / "long.wav", testSignal(44100, 2, 20000), wav::Encoding::Pcm16);
    fs::create_directories(dir / "out");
    ToolProcess tool({"render", (dir / "long.wav").string(), (dir / "short.wav").string(), "-o",
                      (dir / "out").string(), "-j", "2", "--plugin",
                      fixturePath(TARNWICK_CRASHING_PLUGIN_FILE_NAME).string(), "--set",
                      "stall=1"});
    // The short file in place, the long one's temporary file beside it.
    const auto inPlace = [&] {
      return fs::exists(dir / "out" / "short.wav") &&
             ScratchFolder::namesIn(dir / "out").size() == 2;
    };
    for (int wait = 0; wait < 2000 && !inPlace(); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(inPlace());
    tool.signal(interruption);
    const ToolRun run = tool.wait();
    EXPECT_EQ(run.exitCode, 128 + interruption) << run.err;
    EXPECT_EQ(ScratchFolder::namesIn(dir / "out"), std::vector<std::string>{"short.wav"});
    EXPECT_EQ(readWav(dir / "out" / "short.wav").frames(), 1000);
  }
}
#endif

}  // namespace
}  // namespace tarnwick::testing
