// tarnwick render --isolate as a user drives it: each file rendered by a
// process of its own writes the bytes the same render without it writes, and
// a plug-in that crashes or hangs, on any file or at load, costs that file
// alone: it is reported with its cause, nothing of it is left, and the time
// limits hold.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>

#include "tests/support/junit_reader.h"
#include "tests/tools/tool_runner.h"

#ifndef _WIN32
#include <csignal>
#include <thread>
#endif

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string unruly() { return fixturePath(TARNWICK_UNRULY_PLUGIN_FILE_NAME).string(); }

// What ends a child the plug-in crashes with a null write, or aborts; and
// what a C++ exception out of the plug-in gives, in processing and at
// set-up. Where the plug-in's C++ runtime is not the tool's (each Windows
// module links its own), an exception does not always cross into the tool:
// the 64-bit build catches one thrown in processing but meets an access
// violation for one out of the dispatcher; in the 32-bit build each ends in
// terminate(), an abort.
#ifdef _WIN32
constexpr const char* kNullWriteDeath = "died of exception 0xC0000005 (access violation)";
constexpr const char* kAbortDeath = "aborted the process (exit status 3)";
#ifdef _WIN64
constexpr const char* kThrownWhileProcessing = "failed";
constexpr const char* kThrownAtSetUp = "crashed: the plug-in died of exception 0x";
#else
constexpr const char* kThrownWhileProcessing = "crashed";
constexpr const char* kThrownAtSetUp = "crashed: the plug-in aborted the process (exit status 3)";
#endif
void setEnvironment(const char* name, const char* value) { _putenv_s(name, value ? value : ""); }
#else
constexpr const char* kNullWriteDeath = "died of signal 11 (SIGSEGV)";
constexpr const char* kAbortDeath = "died of signal 6 (SIGABRT)";
constexpr const char* kThrownWhileProcessing = "failed";
constexpr const char* kThrownAtSetUp =
    "the plug-in threw an exception: unruly plug-in: thrown on cue";
void setEnvironment(const char* name, const char* value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}
#endif

// The cue a file holds for the unruly plug-in, at its frame 1000 (in its
// second block of 512), and what the batch is to say of it.
struct Cue {
  float marker;
  const char* result;
  std::string error;
};
const Cue kCues[] = {
    {0.125f, "crashed",
     std::string("crashed: the plug-in ") + kNullWriteDeath + " after 512 of 2000 frames"},
    {0.25f, "crashed",
     std::string("crashed: the plug-in ") + kAbortDeath + " after 512 of 2000 frames"},
    {0.375f, kThrownWhileProcessing,
     std::string(kThrownWhileProcessing) == "failed"
         ? "unruly plug-in: thrown on cue"
         : std::string("crashed: the plug-in ") + kAbortDeath + " after 512 of 2000 frames"},
    {0.5f, "timed-out", "timed out after 5 s, with 512 of 2000 frames rendered"},
};

// Forty tiny files; every tenth from the third, fifth, seventh and ninth on
// holds the cue kCues[0..3] (the four hangs run at once, each in its own
// child, while the other files take the fourth worker).
const Cue* cueOf(int i) {
  const int place = i % 10;
  return place == 3   ? &kCues[0]
         : place == 5 ? &kCues[1]
         : place == 7 ? &kCues[2]
         : place == 9 ? &kCues[3]
                      : nullptr;
}

std::vector<std::string> writeInputs(const fs::path& folder, int count) {
  fs::create_directories(folder);
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    Audio audio = testSignal(44100, 2, 2000, static_cast<uint32_t>(i + 1));
    for (auto& channel : audio.channels)
      for (double& s : channel) s *= 0.2;  // no sample a cue by chance
    if (const Cue* cue = cueOf(i)) audio.channels[0][1000] = cue->marker;
    const fs::path path = folder / ("in" + std::to_string(i) + ".wav");
    writeWav(path, audio, wav::Encoding::Float32);
    paths.push_back(path.string());
  }
  return paths;
}

std::vector<std::string> renderArgs(const std::vector<std::string>& inputs, const fs::path& out,
                                    const std::vector<std::string>& options) {
  std::vector<std::string> args{"render"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  args.insert(args.end(), {"-o", out.string(), "--quiet"});
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

TEST(IsolateTest, ABatchOutlivesCrashesAndHangsOfItsPlugin) {
  ScratchFolder dir;
  const std::vector<std::string> inputs = writeInputs(dir / "in", 40);
  std::vector<std::string> good;
  for (int i = 0; i < 40; ++i)
    if (!cueOf(i)) good.push_back(inputs[static_cast<size_t>(i)]);
  // The good files as threads render them, one at a time and four at once.
  for (const char* jobs : {"1", "4"}) {
    const ToolRun run = runTool(renderArgs(good, dir / (std::string("threads") + jobs),
                                           {"--plugin", unruly(), "-j", jobs}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  const auto start = Clock::now();
  const ToolRun run =
      runTool(renderArgs(inputs, dir / "out",
                         {"--plugin", unruly(), "-j", "4", "--isolate", "--timeout", "5", "--json",
                          "--junit", (dir / "results.xml").string()}));
  const double seconds = secondsSince(start);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  // The four hangs are stopped together at their limit; what else the batch
  // takes is forty processes' starts (under wine, some seconds of them).
#ifdef _WIN32
  constexpr double kStarts = 10.0;
#else
  constexpr double kStarts = 4.0;
#endif
  EXPECT_LT(seconds, 5 + kStarts) << "the hangs were not stopped at their limit together";

  std::vector<std::string> goodNames;
  for (const std::string& path : good) {
    const std::string name = fileName(path);
    goodNames.push_back(name);
    const std::vector<uint8_t> bytes = fileBytes(dir / "out" / name);
    EXPECT_GT(bytes.size(), 1000u) << name;
    EXPECT_TRUE(bytes == fileBytes(dir / "threads1" / name)) << name << " differs from -j 1";
    EXPECT_TRUE(bytes == fileBytes(dir / "threads4" / name)) << name << " differs from -j 4";
  }
  std::sort(goodNames.begin(), goodNames.end());
  // Nothing else: no output of a bad file, no temporary file.
  EXPECT_EQ(ScratchFolder::namesIn(dir / "out"), goodNames);

  const nlohmann::json d = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_TRUE(d.is_object()) << run.out;
  EXPECT_EQ(d["plugin"]["name"], "Unruly");
  ASSERT_EQ(d["files"].size(), 40u);
  std::map<std::string, int> counted;
  for (int i = 0; i < 40; ++i) {
    const nlohmann::json& f = d["files"][static_cast<size_t>(i)];
    SCOPED_TRACE(inputs[static_cast<size_t>(i)]);
    const Cue* cue = cueOf(i);
    ++counted[cue ? cue->result : "rendered"];
    EXPECT_EQ(f["result"], cue ? cue->result : "rendered");
    if (!cue) continue;
    const std::string error = f["error"];
    EXPECT_NE(error.find(cue->error), std::string::npos) << error;
    // Each by its name on standard error, with its cause.
    EXPECT_NE(run.err.find(inputs[static_cast<size_t>(i)] + ": " + error), std::string::npos)
        << run.err;
    if (f["result"] == "crashed" || f["result"] == "timed-out") {
      EXPECT_EQ(f["framesDone"], 512);
    }
  }
  EXPECT_EQ(d["counts"]["rendered"], counted["rendered"]);
  EXPECT_EQ(d["counts"]["failed"], counted["failed"]);
  EXPECT_EQ(d["counts"]["crashed"], counted["crashed"]);
  EXPECT_EQ(d["counts"]["timedOut"], counted["timed-out"]);

#ifndef _WIN32
  std::string error;
  const nlohmann::json junit = junitAsRead(dir / "results.xml", error);
  ASSERT_TRUE(junit.is_object()) << error;
  const nlohmann::json& suite = junit["suites"][0];
  EXPECT_EQ(suite["attributes"]["tests"], "40");
  EXPECT_EQ(suite["attributes"]["failures"], std::to_string(counted["failed"]));
  EXPECT_EQ(suite["attributes"]["errors"],
            std::to_string(counted["crashed"] + counted["timed-out"]));
  for (int i = 0; i < 40; ++i) {
    const nlohmann::json& c = suite["cases"][static_cast<size_t>(i)];
    EXPECT_EQ(c["attributes"]["name"], inputs[static_cast<size_t>(i)]);
    const Cue* cue = cueOf(i);
    const bool isError = cue && std::string(cue->result) != "failed";
    EXPECT_EQ(c["failure"].is_null(), !cue || isError) << i;
    EXPECT_EQ(c["error"].is_null(), !isError) << i;
    if (isError) {
      EXPECT_EQ(c["error"]["attributes"]["type"], cue->result);
    }
  }
#endif
}

// Our own effect and a plug-in that draws from rand() while it processes:
// in processes of their own, four at once write what one thread at a time
// writes (threads at once share the generator; processes do not).
TEST(IsolateTest, EveryFileHasTheBytesOfItsRenderAlone) {
  ScratchFolder dir;
  std::vector<std::string> inputs;
  fs::create_directories(dir / "in");
  for (int i = 0; i < 6; ++i) {
    const fs::path path = dir / "in" / ("in" + std::to_string(i) + ".wav");
    writeWav(path, testSignal(i % 2 ? 48000 : 44100, i % 3 ? 2 : 1, 3000 + 500 * i, i + 1),
             wav::Encoding::Pcm24);
    inputs.push_back(path.string());
  }
  const struct {
    const char* name;
    std::vector<std::string> options;
  } plugins[] = {
      {"ours, 64-bit, set and automated, with a tail",
       {"--precision", "64", "--set", "hell=0.7", "--automate", "fizz=0.9@0.02s", "--tail",
        "0.01"}},
      {"ours, 32-bit", {"--precision", "32"}},
      {"rand() while processing",
       {"--plugin", fixturePath(TARNWICK_RANDOM_PLUGIN_FILE_NAME).string()}},
  };
  for (const auto& p : plugins) {
    SCOPED_TRACE(p.name);
    std::vector<std::string> alone = p.options, isolated = p.options;
    alone.insert(alone.end(), {"-j", "1", "--json"});
    isolated.insert(isolated.end(), {"-j", "4", "--isolate", "--json"});
    const ToolRun reference = runTool(renderArgs(inputs, dir / "alone", alone));
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    const ToolRun run = runTool(renderArgs(inputs, dir / "isolated", isolated));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& input : inputs)
      EXPECT_TRUE(fileBytes(dir / "isolated" / fileName(input)) ==
                  fileBytes(dir / "alone" / fileName(input)))
          << input;
    // And the same figures: every field of a file's result crosses from the
    // child, apart from the times and the output's folder.
    auto figures = [](const std::string& document) {
      nlohmann::json files = nlohmann::json::parse(document, nullptr, false)["files"];
      for (auto& file : files)
        file.erase("output"), file.erase("renderSeconds"), file.erase("processingSeconds");
      return files;
    };
    EXPECT_EQ(figures(run.out), figures(reference.out));
    fs::remove_all(dir / "alone");
    fs::remove_all(dir / "isolated");
  }
}

// A plug-in that crashes or hangs while it loads or is set up costs its
// file no longer than --load-timeout; one that throws there fails it.
TEST(IsolateTest, FaultsAtLoadAndSetUpAreReportedWithinTheLoadTimeout) {
  ScratchFolder dir;
  const std::vector<std::string> inputs = writeInputs(dir / "in", 1);
  const struct {
    const char* name;
    const char* atLoad;  // UNRULY_AT_LOAD, or null
    std::vector<std::string> settings;
    std::string error;
  } cases[] = {
      {"a crash at load",
       "crash",
       {},
       std::string("crashed: the plug-in ") + kNullWriteDeath +
           " while loading and setting up the plug-in"},
      {"a hang at load",
       "hang",
       {},
       "timed out after 1.5 s while loading and setting up the plug-in"},
      {"an abort at set-up",
       nullptr,
       {"fault=0.4", "where=1"},
       std::string("crashed: the plug-in ") + kAbortDeath +
           " while loading and setting up the plug-in"},
      {"a hang at set-up",
       nullptr,
       {"fault=0.8", "where=1"},
       "timed out after 1.5 s while loading and setting up the plug-in"},
      {"an exception out of the dispatcher", nullptr, {"fault=0.6", "where=1"}, kThrownAtSetUp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setEnvironment("UNRULY_AT_LOAD", c.atLoad);
    std::vector<std::string> args{"render",   inputs[0], (dir / "one.wav").string(),
                                  "--plugin", unruly(),  "--load-timeout",
                                  "1.5"};
    for (const std::string& s : c.settings) args.insert(args.end(), {"--set", s});
    const auto start = Clock::now();
    const ToolRun run = runTool(args);
    const double seconds = secondsSince(start);
    setEnvironment("UNRULY_AT_LOAD", nullptr);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_LT(seconds, 1.5 + 2.0);
    EXPECT_EQ(dir.files(), std::vector<std::string>{"in"});
  }
}

// A fault every file would meet, found in a child, stops the batch as it
// does without --isolate: a usage error, and no file written.
TEST(IsolateTest, AFaultOfEveryFileStopsTheBatch) {
  ScratchFolder dir;
  const std::vector<std::string> inputs = writeInputs(dir / "in", 3);
  const ToolRun run = runTool(renderArgs(inputs, dir / "out", {"--isolate", "--set", "nosuch=1"}));
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err.find("unknown parameter \"nosuch\""), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ScratchFolder::namesIn(dir / "out"), std::vector<std::string>{});
}

#ifndef _WIN32
// SIGTERM to the tool while its children render: nothing of the files in
// progress is left, as in a render without --isolate.
TEST(IsolateTest, AnInterruptionLeavesNoTemporaryFile) {
  ScratchFolder dir;
  std::vector<std::string> inputs = writeInputs(dir / "in", 10);
  inputs.resize(3);  // in9 of the ten hangs: the files 0 to 2 and in9
  inputs.push_back((dir / "in" / "in9.wav").string());
  ToolProcess tool(renderArgs(inputs, dir / "out", {"--plugin", unruly(), "--isolate", "-j", "4"}));
  for (int i = 0; i < 100 && !fs::exists(dir / "out" / "in2.wav"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  tool.signal(SIGTERM);
  const ToolRun run = tool.wait();
  EXPECT_NE(run.exitCode, 0);
  // The child that hung is gone with its temporary file.
  for (int i = 0; i < 50 && ScratchFolder::namesIn(dir / "out").size() > 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ScratchFolder::namesIn(dir / "out"),
            (std::vector<std::string>{"in0.wav", "in1.wav", "in2.wav"}));
}
#endif

}  // namespace
}  // namespace tarnwick::testing
