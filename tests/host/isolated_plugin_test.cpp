// A plug-in run by a process of its own: it describes itself and renders
// the bytes it renders loaded in this process, and its crash, end or hang,
// while loading or processing, costs that object alone: it is told with its
// cause, later calls return at once, the helper is reaped, and this process
// goes on.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/formats.h"
#include "host/isolated_plugin.h"
#include "host/isolated_wire.h"
#include "tests/support/allocation_expectations.h"

namespace tarnwick::host {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is set, so the limits checked with it hold.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Ten seconds leave room for an ordinary load; the test of a hang while loading passes 1 so that
// it ends soon.
IsolationOptions options(double loadSeconds = 10) {
  IsolationOptions o;
  o.helperPath = TARNWICK_PLUGIN_HOST;
  o.loadSeconds = loadSeconds;
  return o;
}

// Seeds rand as the in-process openings it is compared with do. A failed opening is recorded here
// but still returns null, so callers must check the pointer before they use it.
std::unique_ptr<IsolatedPlugin> openIsolated(const std::string& path) {
  std::string error;
  std::optional<IsolatedDeath> death;
  std::srand(1);
  auto p = openIsolatedPlugin(path, options(), error, death);
  EXPECT_TRUE(p) << error;
  EXPECT_FALSE(death);
  return p;
}

// This process's children that have not been reaped, running or not.
std::vector<pid_t> children() {
  std::vector<pid_t> pids;
  const fs::path tasks = "/proc/self/task";
  // Linux lists children under the thread that started them, so the lists of all of this process's
  // threads are put together.
  for (const fs::directory_entry& task : fs::directory_iterator(tasks)) {
    std::ifstream in(task.path() / "children");
    for (pid_t pid; in >> pid;) pids.push_back(pid);
  }
  return pids;
}

// Gone, or a zombie nobody reaps (as where the system's first process
// reaps nothing): either way no longer running.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // No stat entry means the process is gone and has been reaped.
  if (!std::getline(stat, line)) return false;
  // The name stands in parentheses and may itself hold spaces or a ')', so the last ')' is the one
  // to search for. The state letter is two places on: in "12 (a) Z" the ')' is at 5 and the Z at
  // 7.
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// A stereo call's worth of a signal that is not the unruly fixture's cues.
struct Block {
  // The pointer lists point into the channel vectors, which must not be resized afterwards. A
  // copied Block would still point at the samples of the one it was copied from.
  explicit Block(int32_t frames) : frames(frames) {
    for (auto* v : {&inF, &outF}) v->assign(2, std::vector<float>(frames));
    for (auto* v : {&inD, &outD}) v->assign(2, std::vector<double>(frames));
    for (int c = 0; c < 2; ++c) {
      inP.push_back(inF[c].data());
      outP.push_back(outF[c].data());
      inPD.push_back(inD[c].data());
      outPD.push_back(outD[c].data());
    }
  }
  // The seed is carried on by reference, so successive blocks continue one repeatable signal, the
  // same for both plug-ins that are compared.
  void fill(uint32_t& seed) {
    for (int c = 0; c < 2; ++c)
      for (int32_t i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits give a value from 0 up to but not including 1, which becomes -0.45 to
        // just under 0.45. Seed 7 steps to 1025555898, whose upper bits are 4006077, about 0.239,
        // so the first sample is about -0.235.
        inD[c][i] = (static_cast<double>(seed >> 8) / double(1 << 24) - 0.5) * 0.9;
        inF[c][i] = static_cast<float>(inD[c][i]);
      }
  }
  int32_t frames;
  std::vector<std::vector<float>> inF, outF;
  std::vector<std::vector<double>> inD, outD;
  std::vector<float*> inP, outP;
  std::vector<double*> inPD, outPD;
};

// What a plug-in gives for a few calls of a scenario, as bytes.
struct Scenario {
  const char* name;
  bool doublePrecision;
  bool automation;
  bool preset;
};

// Both the in-process and the isolated plug-in go through this same sequence, from settings to
// stop, so any difference in the bytes comes from the way they are run. The object should be
// freshly opened, since its state is not reset here.
std::string renderBytes(Plugin& p, const Scenario& s, const std::string& presetPath) {
  std::string error;
  p.setParameter(0, 0.8);
  p.setParameter(6, 0.3);
  EXPECT_TRUE(p.prepare(48000, 256, s.doublePrecision, true, error)) << error;
  // The preset comes after the two settings above and after prepare, so it has to replace settings
  // a prepared plug-in already holds.
  if (s.preset) {
    std::string note;
    std::vector<std::string> warnings;
    EXPECT_TRUE(p.loadPreset(presetPath, error, note, warnings)) << error;
  }
  EXPECT_TRUE(p.start(error)) << error;
  std::string bytes;
  Block b(256);
  uint32_t seed = 7;
  for (int call = 0; call < 12; ++call) {
    b.fill(seed);
    std::vector<ParameterChange> changes;
    // Each change is a parameter, a frame and a value. In call 4, parameter 1 goes to 0.4 at frame
    // 3 and parameter 4 to 0.8 at frame 200.
    if (s.automation) changes = {{1, 3, 0.1 * (call % 9)}, {4, 200, 1.0 - 0.05 * call}};
    const int32_t frames = call == 11 ? 100 : 256;  // the last one short
    if (s.doublePrecision) {
      p.process(b.inPD.data(), b.outPD.data(), frames, changes);
      // Only the frames of this call are appended; after the short call the rest of the buffer
      // still holds the call before.
      for (int c = 0; c < 2; ++c)
        bytes.append(reinterpret_cast<const char*>(b.outD[c].data()), frames * sizeof(double));
    } else {
      p.process(b.inP.data(), b.outP.data(), frames, changes);
      for (int c = 0; c < 2; ++c)
        bytes.append(reinterpret_cast<const char*>(b.outF[c].data()), frames * sizeof(float));
    }
  }
  std::string failure;
  // process returns nothing, so a failure in one of the twelve calls is asked for here.
  EXPECT_FALSE(p.processingFailed(failure)) << failure;
  p.stop();
  // The saved preset is compared along with the sound, so parameters that ended up different show
  // even if the output does not.
  std::vector<uint8_t> preset;
  EXPECT_TRUE(p.presetBytes(preset, error)) << error;
  bytes.append(preset.begin(), preset.end());
  return bytes;
}

// Where two renders' bytes first differ, if they do: "" when equal.
std::string firstDifference(const std::string& got, const std::string& expected) {
  if (got == expected) return "";
  size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  // The offset leads back to a sample. In a 32-bit render each full channel takes 1024 bytes, so
  // byte 1030 is in the first call, second channel, sample 1. If one render is a prefix of the
  // other, the offset is the shorter length.
  return "first difference at byte " + std::to_string(at) + " of " +
         std::to_string(expected.size()) + " (got " + std::to_string(got.size()) + ")";
}

class IsolatedPluginTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The variable would otherwise be passed on to the helpers of later tests in this process.
    unsetenv("UNRULY_AT_LOAD");
    // Every helper a test started has been reaped by the end of it.
    EXPECT_EQ(children(), std::vector<pid_t>());
  }
};

TEST_F(IsolatedPluginTest, OurPluginDescribesItselfAndRendersTheBytesItDoesInProcess) {
  const std::string ours = TARNWICK_PLUGIN_FILE;
  std::string error;
  // A preset of other settings than the scenarios', from the plug-in itself.
  const std::string presetPath = ::testing::TempDir() + "/isolated_other.fxp";
  {
    std::srand(1);
    std::unique_ptr<Plugin> p = openPlugin(ours, error);
    ASSERT_TRUE(p) << error;
    // These differ from what renderBytes sets: parameter 0 gets 0.15 here and 0.8 there, parameter
    // 6 gets 0.45 and 0.3. A preset that was not loaded would therefore show.
    for (int32_t i = 0; i < p->parameterCount(); ++i) p->setParameter(i, 0.05 * (i + 3));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(p->presetBytes(bytes, error)) << error;
    std::ofstream(presetPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  const Scenario scenarios[] = {
      {"32-bit", false, false, false},
      {"64-bit", true, false, false},
      {"32-bit, automated", false, true, false},
      {"64-bit, automated, from a preset", true, true, true},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    std::srand(1);
    // Each scenario opens both plug-ins anew, so no filter state or setting is carried over from
    // the one before.
    std::unique_ptr<Plugin> local = openPlugin(ours, error);
    ASSERT_TRUE(local) << error;
    const std::string expected = renderBytes(*local, s, presetPath);
    std::unique_ptr<IsolatedPlugin> isolated = openIsolated(ours);
    ASSERT_TRUE(isolated);
    EXPECT_EQ(firstDifference(renderBytes(*isolated, s, presetPath), expected), "");
    EXPECT_FALSE(isolated->death());
  }

  // The description, and what is asked anew each time, as in-process.
  std::srand(1);
  std::unique_ptr<Plugin> local = openPlugin(ours, error);
  std::unique_ptr<IsolatedPlugin> isolated = openIsolated(ours);
  ASSERT_TRUE(local && isolated);
  EXPECT_EQ(isolated->format(), local->format());
  EXPECT_EQ(isolated->identity().name, local->identity().name);
  EXPECT_EQ(isolated->identity().vendor, local->identity().vendor);
  EXPECT_EQ(isolated->identity().version, local->identity().version);
  EXPECT_EQ(isolated->persistentId(), local->persistentId());
  EXPECT_EQ(isolated->inputCount(), local->inputCount());
  EXPECT_EQ(isolated->outputCount(), local->outputCount());
  EXPECT_EQ(isolated->offersDoublePrecision(), local->offersDoublePrecision());
  ASSERT_EQ(isolated->parameterCount(), local->parameterCount());
  std::string why;
  EXPECT_EQ(isolated->keepsPresets(why), local->keepsPresets(why));
  for (int32_t i = 0; i < local->parameterCount(); ++i) {
    SCOPED_TRACE(i);
    // Both are given the same value first, so that the value and its display text are compared for
    // a setting made through each object.
    local->setParameter(i, 0.1 * i);
    isolated->setParameter(i, 0.1 * i);
    EXPECT_EQ(isolated->parameterName(i), local->parameterName(i));
    EXPECT_EQ(isolated->parameterSymbol(i), local->parameterSymbol(i));
    EXPECT_EQ(isolated->parameterValue(i), local->parameterValue(i));
    std::string a, b;
    EXPECT_EQ(isolated->parameterDisplay(i, a), local->parameterDisplay(i, b));
    EXPECT_EQ(a, b);
  }
  EXPECT_EQ(isolated->tail().kind, local->tail().kind);
  EXPECT_EQ(isolated->tail().frames, local->tail().frames);
}

// A helper that has died answers at once, with nothing, and with its death.
void expectDeadAndSilent(IsolatedPlugin& p, const std::string& text, const std::string& name,
                         const std::string& firstParameter) {
  const auto start = Clock::now();
  std::string failure, error;
  EXPECT_TRUE(p.processingFailed(failure));
  EXPECT_EQ(failure, text);
  Block b(64);
  // The output starts at 1, so the zeros checked below must have been written by the call and are
  // not just left over.
  for (auto& c : b.outF) std::fill(c.begin(), c.end(), 1.0f);
  p.process(b.inP.data(), b.outP.data(), 64, {});
  for (const auto& c : b.outF) EXPECT_EQ(c, std::vector<float>(64, 0.0f));
  EXPECT_EQ(p.parameterValue(0), 0.0);
  EXPECT_FALSE(p.prepare(48000, 64, false, true, error));
  EXPECT_EQ(error, text);
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(p.presetBytes(bytes, error));
  p.setParameter(0, 0.5);
  p.stop();
  // All the calls above share these 50 milliseconds, so none of them can have waited for an answer
  // from the dead helper.
  EXPECT_LT(secondsSince(start), 0.05);
  // Killed and reaped, not left for this process's end.
  EXPECT_EQ(children(), std::vector<pid_t>());
  // What was described at load stays.
  EXPECT_EQ(p.identity().name, name);
  EXPECT_EQ(p.parameterName(0), firstParameter);
}

TEST_F(IsolatedPluginTest, ADeathWhileProcessingIsToldWithItsCauseAndCostsThatObjectAlone) {
  struct Case {
    const char* plugin;
    float cue;  // the unruly fixture's: a sample that makes it fail
    IsolatedDeath::Kind kind;
    const char* text;
    unsigned long code;
  };
  // The cues are sums of powers of two, which a float holds exactly, so they reach the fixture
  // unchanged. The background level of 0.01 is none of them.
  const Case cases[] = {
      {TARNWICK_UNRULY_PLUGIN_FILE, 0.125f, IsolatedDeath::Crashed, "signal 11 (SIGSEGV)", SIGSEGV},
      {TARNWICK_UNRULY_PLUGIN_FILE, 0.25f, IsolatedDeath::Crashed, "signal 6 (SIGABRT)", SIGABRT},
      {TARNWICK_UNRULY_PLUGIN_FILE, 0.375f, IsolatedDeath::Crashed,
       "threw an exception: unruly plug-in: thrown on cue", wire::kThrewStatus},
      {TARNWICK_UNRULY_PLUGIN_FILE, 0.5f, IsolatedDeath::TimedOut, "no answer within 1 s", 0},
      // exit(0) in its third call.
      {TARNWICK_EXITING_PROCESSING_PLUGIN_FILE, 0.0f, IsolatedDeath::Crashed,
       "exited with status 0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<IsolatedPlugin> p = openIsolated(c.plugin);
    ASSERT_TRUE(p);
    // Copied while the helper still lives, to be compared with what the object answers after the
    // death.
    const std::string name = p->identity().name, firstParameter = p->parameterName(0);
    std::string error;
    ASSERT_TRUE(p->prepare(48000, 64, false, true, error)) << error;
    ASSERT_TRUE(p->start(error)) << error;
    const auto start = Clock::now();
    // The limit is a moment, not a length of time for each call. It is set only after start, so
    // loading and preparing take nothing from the second that the hang is allowed.
    p->limitCalls(start + std::chrono::seconds(1));
    Block b(64);
    for (int call = 0; call < 4 && !p->death(); ++call) {
      for (auto& channel : b.inF) std::fill(channel.begin(), channel.end(), 0.01f);
      // The cue comes in the second call, so one call has gone through before the failure. The
      // loop leaves room for the fixture that ends by itself in its third.
      if (call == 1) b.inF[0][10] = c.cue;
      p->process(b.inP.data(), b.outP.data(), 64, {});
    }
    ASSERT_TRUE(p->death());
    EXPECT_EQ(p->death()->kind, c.kind);
    EXPECT_EQ(p->death()->text, c.text);
    EXPECT_EQ(p->death()->code, c.code);
    // The half second beyond the limit is for noticing the death and telling its cause.
    EXPECT_LT(secondsSince(start), 1.5);
    expectDeadAndSilent(*p, c.text, name, firstParameter);
  }
}

TEST_F(IsolatedPluginTest, ADeathWhileLoadingIsToldAndNoObjectIsMade) {
  struct Case {
    const char* atLoad;
    IsolatedDeath::Kind kind;
    const char* text;
  };
  const Case cases[] = {
      {"crash", IsolatedDeath::Crashed, "signal 11 (SIGSEGV)"},
      {"hang", IsolatedDeath::TimedOut, "no answer within 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atLoad);
    // The helper inherits this environment, which is how the fixture inside it learns what to do
    // at load.
    setenv("UNRULY_AT_LOAD", c.atLoad, 1);
    std::string error;
    std::optional<IsolatedDeath> death;
    const auto start = Clock::now();
    // With a load limit of 1 second the hang has to be given up within the 1.5 seconds checked
    // below.
    EXPECT_FALSE(openIsolatedPlugin(TARNWICK_UNRULY_PLUGIN_FILE, options(1), error, death));
    EXPECT_LT(secondsSince(start), 1.5);
    ASSERT_TRUE(death);
    EXPECT_EQ(death->kind, c.kind);
    EXPECT_EQ(death->text, c.text);
    EXPECT_EQ(error, std::string(TARNWICK_UNRULY_PLUGIN_FILE) +
                         ": the plug-in host failed while loading the plug-in: " + c.text);
    EXPECT_EQ(children(), std::vector<pid_t>());
  }
}

TEST_F(IsolatedPluginTest, WhatDoesNotLoadIsToldAsInProcess) {
  const std::string notAPlugin = ::testing::TempDir() + "/isolated_not_a_plugin.so";
  std::ofstream(notAPlugin) << "not a module";
  for (const std::string& path : {notAPlugin, ::testing::TempDir() + "/isolated_missing.so"}) {
    SCOPED_TRACE(path);
    std::string expected;
    // The in-process error is the measure: the isolated opening must give the same text, and no
    // death, since the helper did its work and merely reported a refusal.
    EXPECT_FALSE(openPlugin(path, expected));
    std::string error;
    std::optional<IsolatedDeath> death;
    EXPECT_FALSE(openIsolatedPlugin(path, options(), error, death));
    EXPECT_EQ(error, expected);
    EXPECT_FALSE(death);
  }
  // A helper that is not there.
  IsolationOptions missing = options();
  missing.helperPath = ::testing::TempDir() + "/no-such-plugin-host";
  std::string error;
  std::optional<IsolatedDeath> death;
  EXPECT_FALSE(openIsolatedPlugin(TARNWICK_PLUGIN_FILE, missing, error, death));
  // Here no helper ever ran, so the message carries the system's reason and there is no death to
  // tell.
  EXPECT_EQ(error,
            "cannot start the plug-in host " + missing.helperPath + ": No such file or directory");
  EXPECT_FALSE(death);
}

// After prepare, a call allocates nothing in the caller, whatever it carries.
TEST_F(IsolatedPluginTest, AProcessCallAllocatesNothingInTheCaller) {
  std::unique_ptr<IsolatedPlugin> p = openIsolated(TARNWICK_PLUGIN_FILE);
  ASSERT_TRUE(p);
  p->limitCalls(Clock::now() + std::chrono::seconds(30));
  std::string error;
  ASSERT_TRUE(p->prepare(48000, 512, true, true, error)) << error;
  ASSERT_TRUE(p->start(error)) << error;
  Block b(512);
  uint32_t seed = 3;
  b.fill(seed);
  // The lists and the block are built before the guarded section, because building them allocates.
  // Parameter 0 occurs twice, at frames 0 and 300.
  const std::vector<ParameterChange> changes = {{0, 0, 0.2}, {1, 100, 0.7}, {0, 300, 0.9}}, none;
  tarnwick::testing::expectNoAllocationOrLock("processing", [&] {
    // Calls in 32 and 64 bits take turns after a single prepare for 64 bits, with and without
    // changes, so no mix of them may need new memory.
    for (int call = 0; call < 8; ++call) {
      p->process(b.inP.data(), b.outP.data(), 512, call % 2 ? changes : none);
      p->process(b.inPD.data(), b.outPD.data(), 512, changes);
    }
  });
  std::string failure;
  EXPECT_FALSE(p->processingFailed(failure)) << failure;
}

// The helper outlives the thread that started it, and takes no Ctrl-C
// meant for its caller; it ends with its caller, even while it hangs.
TEST_F(IsolatedPluginTest, TheHelperLivesAsLongAsItsCallerAndNoLonger) {
  std::unique_ptr<IsolatedPlugin> p;
  // The starting thread has ended before the helper is used; a helper tied to that thread and not
  // to the process would be gone by now.
  std::thread([&] { p = openIsolated(TARNWICK_UNRULY_PLUGIN_FILE); }).join();
  ASSERT_TRUE(p);
  const std::vector<pid_t> helpers = children();
  ASSERT_EQ(helpers.size(), 1u);
  // The signal goes straight to the helper, which must ignore it and still answer the calls below.
  kill(helpers[0], SIGINT);
  std::string error;
  ASSERT_TRUE(p->prepare(48000, 64, false, true, error)) << error;
  ASSERT_TRUE(p->start(error)) << error;
  Block b(64);
  p->process(b.inP.data(), b.outP.data(), 64, {});
  EXPECT_FALSE(p->death());

  // A copy in a forked process (a pool's worker forked with the object in
  // it), used and destroyed there, leaves the helper to this process.
  const pid_t worker = fork();
  ASSERT_GE(worker, 0);
  if (worker == 0) {
    Block block(64);
    // This is the fixture's crash cue. If the call got through to the helper, the helper would die
    // and the parent's check after its own call would fail.
    for (auto& channel : block.inF) std::fill(channel.begin(), channel.end(), 0.125f);
    p->process(block.inP.data(), block.outP.data(), 64, {});
    const bool told =
        p->death() && p->death()->text.find("belongs to process") != std::string::npos;
    p.reset();
    // _exit leaves without the exit handlers and buffered output copied from the parent by fork.
    _exit(told ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(worker, &status, 0), worker);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  p->process(b.inP.data(), b.outP.data(), 64, {});
  EXPECT_FALSE(p->death()) << p->death()->text;
  p.reset();

  // A caller of its own, killed while its helper hangs.
  int pipeFds[2];
  // The pipe brings the helper's process id from the caller to this process, which cannot find it
  // among its own children.
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t caller = fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) {
    std::string e;
    std::optional<IsolatedDeath> d;
    auto hanging = openIsolatedPlugin(TARNWICK_UNRULY_PLUGIN_FILE, options(), e, d);
    const pid_t helper = hanging ? children().at(0) : 0;
    if (write(pipeFds[1], &helper, sizeof helper) != sizeof helper) _exit(1);
    hanging->setParameter(0, 0.8);  // the hang, in the first call
    hanging->prepare(48000, 64, false, true, e);
    Block block(64);
    hanging->process(block.inP.data(), block.outP.data(), 64, {});
    _exit(1);
  }
  // With its own writing end closed, the read below ends if the caller dies early, where it would
  // otherwise wait for good.
  close(pipeFds[1]);
  pid_t helper = 0;
  ASSERT_EQ(read(pipeFds[0], &helper, sizeof helper), static_cast<ssize_t>(sizeof helper));
  close(pipeFds[0]);
  ASSERT_GT(helper, 0);
  // Gives the caller time to get from writing the id into the call that hangs.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(running(helper));
  // SIGKILL cannot be caught, so the caller runs no clean-up and the helper has to end without
  // being told to.
  kill(caller, SIGKILL);
  waitpid(caller, nullptr, 0);
  const auto start = Clock::now();
  // The helper is a grandchild, which waitpid cannot wait for, so its state is polled for up to 2
  // seconds.
  while (running(helper) && secondsSince(start) < 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(running(helper));
}

}  // namespace
}  // namespace tarnwick::host
