// Where an output goes wrong in ways a user may not see coming: an output
// that is the plug-in itself, a batch folder that holds a FIFO or links, an
// empty name, a format that cannot be put in place, a plug-in that ends the
// process, a signal, a state no preset file holds. Each is refused with a
// message before anything is written, or fails leaving nothing behind; and
// the same render gives the same bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/tools/tool_checks.h"
#include "tests/tools/tool_runner.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <csignal>
#endif

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> withArgs(std::vector<std::string> args,
                                  const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The names in folder and below it, as paths relative to it, sorted.
std::vector<std::string> everythingIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.push_back(fs::relative(entry.path(), folder).generic_string());
  std::sort(names.begin(), names.end());
  return names;
}

// An output that is one of the hosted plug-in's files, by its own name or a
// link, for every command that writes: refused as a usage error, and the
// plug-in is left as it was.
TEST(OutputFaultsTest, NoOutputIsThePluginsFile) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 2000), wav::Encoding::Pcm16);
  // A VST 2.4 module whose name says WAV, so that it is a plausible OUT.
  const fs::path module = dir / "plug.wav";
  fs::copy_file(fixturePath(TARNWICK_PASSTHROUGH_PLUGIN_FILE_NAME), module);
  const std::string in = (dir / "in.wav").string(), plugin = module.string();
  fs::create_directories(dir / "batch");
  writeWav(dir / "batch" / "plug.wav", testSignal(44100, 2, 2000), wav::Encoding::Pcm16);
  struct Case {
    std::string name;
    std::vector<std::string> args;
    fs::path file;  // the plug-in's file that is not to change
  };
  std::vector<Case> cases = {
    {"render OUT", {"render", in, plugin, "--plugin", plugin}, module},
    {"render --save-preset",
     {"render", in, (dir / "out.wav").string(), "--save-preset", plugin, "--plugin", plugin},
     module},
    {"validate --junit", {"validate", "--quick", "--junit", plugin, "--plugin", plugin}, module},
    {"a batch into the plug-in's folder",
     {"render", (dir / "batch" / "plug.wav").string(), "-o", dir.path().string(), "--plugin",
      plugin},
     module},
#if TARNWICK_TEST_DRAWS_PICTURES
    {"measure -o", {"measure", "-o", plugin, "--plugin", plugin}, module},
#endif
  };
#ifndef _WIN32
  fs::create_symlink(module, dir / "link.wav");
  fs::create_hard_link(module, dir / "hard.wav");
  cases.push_back({"render OUT, a link to it",
                   {"render", in, (dir / "link.wav").string(), "--plugin", plugin},
                   module});
  cases.push_back({"render OUT, a hard link of it",
                   {"render", in, (dir / "hard.wav").string(), "--plugin", plugin},
                   module});
#endif
#ifdef TARNWICK_TEST_PLUGINS_FROM_BIN
  // The module inside a VST3 bundle, named with the bundle as the plug-in.
  const fs::path bundle = dir / "Sound.vst3";
  fs::copy(
      fs::path(toolPath()).parent_path() / TARNWICK_TEST_PLUGINS_FROM_BIN / "FixtureSound.vst3",
      bundle, fs::copy_options::recursive);
  fs::path inside;
  for (const auto& entry : fs::recursive_directory_iterator(bundle))
    if (entry.is_regular_file() && entry.path().extension() != ".json") inside = entry.path();
  ASSERT_FALSE(inside.empty());
  fs::rename(inside, inside.parent_path() / ("Sound" + inside.extension().string()));
  inside = inside.parent_path() / ("Sound" + inside.extension().string());
  cases.push_back({"render OUT, the module in a VST3 bundle",
                   {"render", in, inside.string(), "--format", "wav", "--plugin", bundle.string()},
                   inside});
#endif
#ifdef TARNWICK_LV2_BUNDLE
  const fs::path lv2 = dir / "copy.lv2";
  fs::copy(TARNWICK_LV2_BUNDLE, lv2, fs::copy_options::recursive);
  for (const char* file : {"manifest.ttl", "tarnwick.ttl", "tarnwick.so"})
    cases.push_back(
        {std::string("render OUT, an LV2 bundle's ") + file,
         {"render", in, (lv2 / file).string(), "--format", "wav", "--plugin", lv2.string()},
         lv2 / file});
#endif
  // Each case gets the plug-in's files as they were, whatever an earlier
  // one did to them.
  std::vector<std::pair<fs::path, std::vector<uint8_t>>> originals;
  for (const Case& c : cases) originals.emplace_back(c.file, fileBytes(c.file));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [file, bytes] : originals) writeFile(file, bytes);
    const std::vector<uint8_t> before = fileBytes(c.file);
    RunOptions options;
    options.timeoutSeconds = 30;
    const ToolRun run = runTool(c.args, options);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    expectLines(run.err, {"is the plug-in's file"});
    EXPECT_TRUE(fileBytes(c.file) == before) << c.file << " was written over";
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
  }
}

// -o DIR names a folder: one that is missing is made when the folder it
// would be in exists, and refused, naming both, when that is missing too.
TEST(OutputFaultsTest, ABatchMakesItsMissingFolder) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 2000), wav::Encoding::Pcm16);
  const ToolRun made =
      runTool({"render", (dir / "in.wav").string(), "-o", (dir / "new").string(), "--quiet"});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(ScratchFolder::namesIn(dir / "new"), std::vector<std::string>{"in.wav"});
  const fs::path deeper = dir / "missing" / "new";
  const ToolRun refused = runTool({"render", (dir / "in.wav").string(), "-o", deeper.string()});
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  expectLines(refused.err, {deeper.string(), "no such folder", (dir / "missing").string()});
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// An empty name where a file is to be named is the command line's fault.
TEST(OutputFaultsTest, AnEmptyFileNameIsAUsageError) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 2000), wav::Encoding::Pcm16);
  const std::string in = (dir / "in.wav").string(), out = (dir / "out.wav").string();
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
    {"render OUT", {"render", in, ""}, "OUT is an empty name"},
    {"render IN", {"render", "", out}, "IN is an empty name"},
    {"a batch's IN", {"render", in, "", "-o", dir.path().string()}, "IN is an empty name"},
    {"render -o", {"render", in, "-o", ""}, "-o"},
    {"render --save-preset", {"render", in, out, "--save-preset", ""}, "--save-preset"},
    {"validate --junit", {"validate", "--junit", ""}, "--junit"},
#if TARNWICK_TEST_DRAWS_PICTURES
    {"measure -o", {"measure", "-o", ""}, "-o"},
    {"plot -o", {"plot", in, in, "-o", ""}, "-o"},
    {"plot OUT", {"plot", in, "", "-o", (dir / "p.png").string()}, "OUT is an empty name"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.workingFolder = dir.path();
    const ToolRun run = runTool(c.args, options);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    expectLines(run.err, {c.message});
    EXPECT_EQ(run.err.find("cannot write"), std::string::npos) << run.err;
    EXPECT_EQ(dir.files(), std::vector<std::string>{"in.wav"});
  }
}

// A plug-in that calls exit(0) while it processes ends the run as a
// failure that says so, and leaves no temporary file; for a single render,
// a batch and measure.
TEST(OutputFaultsTest, APluginsExitIsAFailure) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 4000), wav::Encoding::Pcm16);
  const std::string in = (dir / "in.wav").string(),
                    plugin = fixturePath(TARNWICK_EXITING_PROCESSING_PLUGIN_FILE_NAME).string();
  fs::create_directories(dir / "batch");
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
    {"render",
     {"render", in, (dir / "out.wav").string(), "--save-preset", (dir / "p.fxp").string()}},
    {"a batch", {"render", in, "-o", (dir / "batch").string()}},
#if TARNWICK_TEST_DRAWS_PICTURES
    {"measure",
     {"measure", "-o", (dir / "m.png").string(), "--jobs", "1", "--level-step", "60",
      "--octave-fraction", "1"}},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = runTool(withArgs(c.args, {"--plugin", plugin, "--quiet"}));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    expectLines(run.err, {"exit()", "the run failed"});
    EXPECT_EQ(everythingIn(dir.path()), (std::vector<std::string>{"batch", "in.wav"}));
  }
}

// A preset file's sizes are 32-bit: a program that passes them is refused
// before it is gathered (a plug-in that announces 2^31 - 1 parameters would
// have its host gather 8 GiB of values), and no file is written. A state
// too large for a preset is refused before that, as any state past what the
// host takes (the hosting faults' test).
TEST(OutputFaultsTest, AProgramNoPresetHoldsIsRefused) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 2000), wav::Encoding::Pcm16);
  const ToolRun run = runTool({"render", (dir / "in.wav").string(), (dir / "out.wav").string(),
                               "--save-preset", (dir / "p.fxp").string(), "--plugin",
                               fixturePath(TARNWICK_HUGE_PLUGIN_FILE_NAME).string(), "--quiet"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  expectLines(run.err, {"cannot save the preset", "more than 2147483647 bytes"});
  EXPECT_EQ(dir.files(), std::vector<std::string>{"in.wav"});
}

// A float file carries no time of writing (libsndfile's PEAK chunk would),
// so the same render gives the same bytes.
TEST(OutputFaultsTest, TheSameRenderGivesTheSameBytes) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 2000), wav::Encoding::Float32);
  const std::string in = (dir / "in.wav").string();
#ifdef _WIN32
  const std::vector<const char*> floats = {"float.wav"};
#else
  const std::vector<const char*> floats = {"float.wav", "float.aiff"};
#endif
  std::vector<std::vector<uint8_t>> first;
  for (int round = 0; round < 2; ++round) {
    // Past a second, so that a time in the files would differ.
    if (round == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    for (size_t i = 0; i < floats.size(); ++i) {
      SCOPED_TRACE(floats[i]);
      ASSERT_EQ(
          runTool({"render", in, (dir / floats[i]).string(), "--bits", "32", "--quiet"}).exitCode,
          0);
      if (round == 0)
        first.push_back(fileBytes(dir / floats[i]));
      else
        EXPECT_TRUE(fileBytes(dir / floats[i]) == first[i]) << "two renders of one file differ";
    }
  }
}

#ifdef _WIN32
// Windows's file systems take names that differ in letter case, in any
// script, for one name: two such inputs cannot both go into one folder.
TEST(OutputFaultsTest, ABatchKnowsNamesThatDifferInCaseOnly) {
  ScratchFolder dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  const fs::path upper = dir / "a" / fs::u8path(u8"\u00C9t\u00E9.wav"),
                 lower = dir / "b" / fs::u8path(u8"\u00E9T\u00C9.wav");
  writeWav(upper, testSignal(44100, 2, 2000), wav::Encoding::Pcm16);
  writeWav(lower, testSignal(44100, 2, 2000), wav::Encoding::Pcm16);
  fs::create_directories(dir / "out");
  const ToolRun run =
      runTool({"render", upper.u8string(), lower.u8string(), "-o", (dir / "out").u8string()});
  EXPECT_EQ(run.exitCode, 2) << run.err;
  expectLines(run.err, {"would both be written to"});
  EXPECT_TRUE(ScratchFolder::namesIn(dir / "out").empty());
}
#endif

#ifndef _WIN32
// In a batch the folder is named, not what lies in it: an output there that
// is a FIFO (which would wait for a reader, and every file behind it) or a
// device, or two outputs that are one file, are refused before anything is
// rendered.
TEST(OutputFaultsTest, ABatchRefusesOutputsThatAreNoFilesOfTheirOwn) {
  struct Case {
    const char* name;
    bool needsRoot;
    std::function<void(const fs::path& out)> make;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"a FIFO",
       false,
       [](const fs::path& out) { ASSERT_EQ(mkfifo((out / "b.wav").c_str(), 0600), 0); },
       {"b.wav is a FIFO"}},
      {"a character device",
       true,
       [](const fs::path& out) {
         ASSERT_EQ(mknod((out / "b.wav").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
       },
       {"b.wav is a character device"}},
      {"a link to another output",
       false,
       [](const fs::path& out) {
         writeFile(out / "b.wav", {'b'});
         fs::create_symlink("b.wav", out / "a.wav");
       },
       {"a.wav and", "b.wav are one file"}},
      {"a link to another output that does not exist yet",
       false,
       [](const fs::path& out) { fs::create_symlink("b.wav", out / "a.wav"); },
       {"are one file"}},
      {"a hard link of another output",
       false,
       [](const fs::path& out) {
         writeFile(out / "b.wav", {'b'});
         fs::create_hard_link(out / "b.wav", out / "a.wav");
       },
       {"are one file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && geteuid() != 0) {
      std::cout << "skipped " << c.name << ": only root may make it\n";
      continue;
    }
    ScratchFolder dir;
    writeWav(dir / "a.wav", testSignal(44100, 2, 2000), wav::Encoding::Pcm16);
    writeWav(dir / "b.wav", testSignal(44100, 2, 2000), wav::Encoding::Pcm16);
    fs::create_directories(dir / "out");
    c.make(dir / "out");
    const std::vector<std::string> before = ScratchFolder::namesIn(dir / "out");
    RunOptions options;
    options.timeoutSeconds = 10;  // a FIFO opened would wait for ever
    const ToolRun run = runTool({"render", (dir / "a.wav").string(), (dir / "b.wav").string(), "-o",
                                 (dir / "out").string()},
                                options);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    expectLines(run.err, c.messages);
    EXPECT_EQ(ScratchFolder::namesIn(dir / "out"), before);
  }
}

// Every signal whose default ends the process removes the temporary files
// first, and the process then ends of it as it would have.
TEST(OutputFaultsTest, EveryFatalSignalRemovesTheTemporaryFiles) {
  // Signals that dump core would write one into the working folder.
  const rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  const int signals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,  SIGXCPU,
                         SIGTRAP, SIGSYS,  SIGPOLL, SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMAX};
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 22050), wav::Encoding::Float32);
  for (int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    ToolProcess tool({"render", (dir / "in.wav").string(), (dir / "out.wav").string(),
                      "--save-preset", (dir / "p.fxp").string(), "--plugin",
                      fixturePath(TARNWICK_CRASHING_PLUGIN_FILE_NAME).string(), "--set",
                      "stall=1"});
    // Once the temporary files are there, the plug-in is stalling.
    for (int wait = 0; wait < 2000 && dir.files().size() < 3; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(dir.files().size(), 3u);
    tool.signal(signal);
    const ToolRun run = tool.wait();
    EXPECT_EQ(run.exitCode, 128 + signal) << run.err;
    EXPECT_EQ(dir.files(), std::vector<std::string>{"in.wav"});
  }
}

// What libsndfile writes: SD2 puts the audio's format in a second file,
// which the tool cannot put in place with the first, so it is refused; and
// a rate the Vorbis encoder does not take is named.
TEST(OutputFaultsTest, SndfileOutputs) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 2000), wav::Encoding::Float32);
  const std::string in = (dir / "in.wav").string();
  const ToolRun sd2 = runTool({"render", in, (dir / "out.sd2").string()});
  EXPECT_EQ(sd2.exitCode, 2) << sd2.err;
  expectLines(sd2.err, {"SD2", "resource fork"});
  EXPECT_EQ(everythingIn(dir.path()), std::vector<std::string>{"in.wav"});

  Audio high = testSignal(250000, 2, 2000);
  writeWav(dir / "high.wav", high, wav::Encoding::Pcm16);
  const ToolRun vorbis =
      runTool({"render", (dir / "high.wav").string(), (dir / "out.ogg").string()});
  EXPECT_EQ(vorbis.exitCode, 1) << vorbis.err;
  expectLines(vorbis.err, {"250000 Hz", "up to 200000 Hz"});
  EXPECT_EQ(vorbis.err.find("Format not recognised"), std::string::npos) << vorbis.err;
  fs::remove(dir / "high.wav");
  EXPECT_EQ(dir.files(), std::vector<std::string>{"in.wav"});
}
#endif

}  // namespace
}  // namespace tarnwick::testing
