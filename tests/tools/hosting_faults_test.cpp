// What the host library does with plug-ins that lie, fail or are no files at
// all, in every format, as a user meets it through the tool: counts too large
// to read are bounded or refused within seconds, each with a message naming
// the plug-in and what it claimed; a FIFO named as a plug-in is refused
// before anything opens it; a process call the plug-in answers with failure
// fails the file; and a bundle path loads that bundle whatever else is
// installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tests/tools/tool_checks.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

// A run that must end well within its limit, even on a loaded machine.
RunOptions bounded(int seconds = 20) {
  RunOptions options;
  options.timeoutSeconds = seconds;
  return options;
}

fs::path testPlugins() {
#if defined(TARNWICK_TEST_PLUGINS_FROM_BIN)
  return (toolPath().parent_path() / TARNWICK_TEST_PLUGINS_FROM_BIN).lexically_normal();
#elif defined(TARNWICK_CLAP_TEST_PLUGINS_FROM_BIN)
  return (toolPath().parent_path() / TARNWICK_CLAP_TEST_PLUGINS_FROM_BIN).lexically_normal();
#else
  return {};
#endif
}

// The test plug-ins of the formats this build hosts besides VST 2.4, by stem.
std::vector<std::string> pluginFiles(const std::string& stem) {
  std::vector<std::string> files;
#if defined(TARNWICK_CLAP_TEST_PLUGINS_FROM_BIN)
  files.push_back((testPlugins() / (stem + ".clap")).string());
#endif
#if defined(TARNWICK_TEST_PLUGINS_FROM_BIN)
  files.push_back((testPlugins() / (stem + ".vst3")).string());
#endif
  return files;
}

void writeInput(const fs::path& path) {
  writeWav(path, testSignal(44100, 2, 20000), wav::Encoding::Float32);
}

// 2^31 - 1 parameters, every one answered for: info lists the first of them
// and says how many it left out, a setting reaches one of those, and a render
// goes through, all within seconds.
TEST(HostingFaultsTest, HugeParameterCountsAreListedInPartInEveryFormat) {
  for (const std::string& plugin : pluginFiles("FixtureHuge")) {
    SCOPED_TRACE(plugin);
    const ToolRun info = runTool({"info", "--plugin", plugin, "--set", "p9999=0.5"}, bounded());
    ASSERT_FALSE(info.timedOut) << "info did not end within 20 s";
    EXPECT_EQ(info.exitCode, 0) << info.err;
    expectLines(info.out, {"Parameters:  2147483647\n",
                           "  (the first 10000 listed; 2147473647 more not shown)\n"});
    ScratchFolder dir;
    writeInput(dir / "in.wav");
    const ToolRun render = runTool({"render", (dir / "in.wav").string(), (dir / "out.wav").string(),
                                    "--quiet", "--plugin", plugin, "--set", "gain=0.5"},
                                   bounded());
    ASSERT_FALSE(render.timedOut) << "render did not end within 20 s";
    EXPECT_EQ(render.exitCode, 0) << render.err;
    EXPECT_TRUE(fs::exists(dir / "out.wav"));
  }
}

// Counts of channels nobody can allocate buffers for: refused with the
// plug-in and its claim named, not a bare "std::bad_alloc".
TEST(HostingFaultsTest, AbsurdChannelCountsAreRefusedByName) {
  std::vector<std::string> plugins{fixturePath(TARNWICK_HUGE_CHANNELS_PLUGIN_FILE_NAME).string()};
#if defined(TARNWICK_TEST_PLUGINS_FROM_BIN)
  plugins.push_back((testPlugins() / "FixtureHugeBuses.vst3").string());
#endif
  for (const std::string& plugin : plugins) {
    SCOPED_TRACE(plugin);
    ScratchFolder dir;
    writeInput(dir / "in.wav");
    const ToolRun run = runTool(
        {"render", (dir / "in.wav").string(), (dir / "out.wav").string(), "--plugin", plugin},
        bounded());
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(plugin), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("2147483647"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("bad_alloc"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
  }
}

// A state save that claims more bytes than any memory holds (and than its
// buffer): refused by size before the bytes are touched, with the plug-in
// named, and no preset written.
TEST(HostingFaultsTest, AnAbsurdStateSizeIsRefusedByName) {
  for (const std::string& plugin : pluginFiles("FixtureHugeState")) {
    SCOPED_TRACE(plugin);
    ScratchFolder dir;
    writeInput(dir / "in.wav");
    const ToolRun run = runTool({"render", (dir / "in.wav").string(), (dir / "out.wav").string(),
                                 "--plugin", plugin, "--save-preset", (dir / "p.fxp").string()},
                                bounded());
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    expectLines(run.err, {plugin, "past the 1073741824 the host takes"});
    EXPECT_EQ(run.err.find("bad_alloc"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "p.fxp"));
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
  }
}

// A process call answered with failure fails the file, naming the answer; so
// it does for measure.
TEST(HostingFaultsTest, AFailedProcessCallFailsTheFile) {
  for (const std::string& plugin : pluginFiles("FixtureProcessFails")) {
    SCOPED_TRACE(plugin);
    const std::string answer =
        plugin.find(".clap") != std::string::npos ? "CLAP_PROCESS_ERROR" : "V3_FALSE";
    ScratchFolder dir;
    writeInput(dir / "in.wav");
    const ToolRun render = runTool(
        {"render", (dir / "in.wav").string(), (dir / "out.wav").string(), "--plugin", plugin},
        bounded());
    EXPECT_EQ(render.exitCode, 1) << render.err;
    EXPECT_NE(render.err.find(plugin), std::string::npos) << render.err;
    EXPECT_NE(render.err.find(answer), std::string::npos) << render.err;
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
#ifndef _WIN32  // the Windows builds draw no pictures
    const ToolRun measure =
        runTool({"measure", "--plugin", plugin, "-o", (dir / "m.png").string()}, bounded(60));
    EXPECT_EQ(measure.exitCode, 1) << measure.err;
    EXPECT_NE(measure.err.find(answer), std::string::npos) << measure.err;
    EXPECT_FALSE(fs::exists(dir / "m.png"));
#endif
  }
}

#if defined(TARNWICK_CLAP_TEST_PLUGINS_FROM_BIN)
// A descriptor of a CLAP version before 1.0 is of an interface this host
// does not speak.
TEST(HostingFaultsTest, AClapDescriptorOfAnIncompatibleVersionIsRefused) {
  const std::string plugin = (testPlugins() / "FixtureOldVersion.clap").string();
  const ToolRun run = runTool({"info", "--plugin", plugin}, bounded());
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.err.find(plugin), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("CLAP version 0.0.1"), std::string::npos) << run.err;
}
#endif

#if defined(TARNWICK_TEST_PLUGINS_FROM_BIN)
// Every process call comes with room for the plug-in's output parameter
// changes, as hosts give it (a plug-in built with assertions complains on
// each block without it).
TEST(HostingFaultsTest, Vst3ProcessCallsCarryOutputParameterChanges) {
  const std::string plugin = (testPlugins() / "FixtureWantsOutputChanges.vst3").string();
  ScratchFolder dir;
  writeInput(dir / "in.wav");
  const ToolRun run = runTool({"render", (dir / "in.wav").string(), (dir / "out.wav").string(),
                               "--plugin", plugin, "--set", "gain=0.5"},
                              bounded());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("without output parameter changes"), std::string::npos) << run.err;
}
#endif

#ifndef _WIN32
// A FIFO opened as a module would wait for a writer for ever: every path the
// loader takes, in each format, is refused when it is not a regular file.
TEST(HostingFaultsTest, AFifoIsRefusedAsAPlugin) {
  ScratchFolder dir;
  auto fifo = [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path; };
  fifo(dir / "plugin.so");
  struct Case {
    std::vector<std::string> args;
    std::string fifo;
  };
  std::vector<Case> cases{
      {{"info", "--plugin", (dir / "plugin.so").string()}, (dir / "plugin.so").string()},
      {{"validate", "--timeout", "5", "--plugin", (dir / "plugin.so").string()},
       (dir / "plugin.so").string()},
  };
#if defined(TARNWICK_CLAP_TEST_PLUGINS_FROM_BIN)
  fifo(dir / "plugin.clap");
  cases.push_back(
      {{"info", "--plugin", (dir / "plugin.clap").string()}, (dir / "plugin.clap").string()});
#endif
#if defined(TARNWICK_TEST_PLUGINS_FROM_BIN)
  {  // a bundle whose module is a FIFO
    const fs::path sound = testPlugins() / "FixtureSound.vst3";
    const fs::path bundle = dir / "Fifo.vst3";
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(sound)) {
      const fs::path to = bundle / fs::relative(e.path(), sound);
      if (e.is_directory())
        fs::create_directories(to);
      else
        fifo(to.parent_path() / ("Fifo" + e.path().extension().string()));
      if (!e.is_directory())
        cases.push_back({{"info", "--plugin", bundle.string()},
                         (to.parent_path() / ("Fifo" + e.path().extension().string())).string()});
    }
  }
#endif
#if defined(TARNWICK_LV2_BUNDLE)
  {  // a bundle whose binary is a FIFO
    const fs::path bundle = dir / "fifo.lv2";
    fs::copy(TARNWICK_LV2_BUNDLE, bundle, fs::copy_options::recursive);
    for (const fs::directory_entry& e : fs::directory_iterator(bundle))
      if (e.path().extension() != ".ttl") {
        fs::remove(e.path());
        fifo(e.path());
        cases.push_back({{"info", "--plugin", bundle.string()}, e.path().string()});
      }
  }
#endif
  std::vector<std::unique_ptr<ToolProcess>> runs;
  for (const Case& c : cases) runs.push_back(std::make_unique<ToolProcess>(c.args, bounded(15)));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].args[0] + " " + cases[i].fifo);
    const ToolRun run = runs[i]->wait();
    ASSERT_FALSE(run.timedOut) << "the tool did not end within 15 s";
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    expectLines(run.out + run.err, {cases[i].fifo + ": it is not a regular file"});
  }
}

// Sets an environment variable for the runs of the tool in a scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = std::make_unique<std::string>(old);
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::unique_ptr<std::string> old_;
};
#endif

#if defined(TARNWICK_LV2_BUNDLE)
// A bundle path loads that bundle, also when a copy of it with the same URI
// is installed in the user's folder or on LV2_PATH (as the README's install
// step and the package put one).
TEST(HostingFaultsTest, AnLv2BundlePathLoadsThatBundleWhateverIsInstalled) {
  ScratchFolder dir;
  const std::string bundle = fs::canonical(TARNWICK_LV2_BUNDLE).string();
  fs::create_directories(dir / "home" / ".lv2");
  fs::create_directories(dir / "path");
  fs::copy(bundle, dir / "home" / ".lv2" / "tarnwick.lv2", fs::copy_options::recursive);
  fs::copy(bundle, dir / "path" / "tarnwick.lv2", fs::copy_options::recursive);
  // A newer copy: lilv lets a higher version replace what it loaded first.
  const fs::path newer = dir / "path" / "tarnwick.lv2" / "manifest.ttl";
  std::ifstream in(newer);
  std::string ttl((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const size_t minor = ttl.find("lv2:minorVersion ");
  ASSERT_NE(minor, std::string::npos);
  ttl.insert(minor + 17, "9");
  std::ofstream(newer) << ttl;
  ScopedVariable home("HOME", (dir / "home").string());
  for (const char* lv2Path : {"", "path"}) {
    SCOPED_TRACE(lv2Path);
    std::unique_ptr<ScopedVariable> path;
    if (*lv2Path)
      path = std::make_unique<ScopedVariable>(
          "LV2_PATH", (dir / lv2Path).string() + ":" + (dir / "home" / ".lv2").string());
    const ToolRun run = runTool({"info", "--plugin", TARNWICK_LV2_BUNDLE}, bounded());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Its module and its data alone: no port of another copy's data added.
    expectLines(run.out, {"Bundle:      " + bundle + "/\n", "Module:      " + bundle + "/",
                          "Ports:       14\n"});
  }
}

// Port indices the data gives beyond its ports would have lilv make room for
// billions of them (or overflow): refused, naming the plug-in and the index.
TEST(HostingFaultsTest, AnLv2PortIndexBeyondThePortsIsRefused) {
  for (const char* index : {"2147483646", "4294967295"}) {
    SCOPED_TRACE(index);
    ScratchFolder dir;
    const fs::path bundle = dir / "lying.lv2";
    fs::copy(TARNWICK_LV2_BUNDLE, bundle, fs::copy_options::recursive);
    const fs::path data = bundle / "tarnwick.ttl";
    std::ifstream in(data);
    std::string ttl((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const size_t at = ttl.find("lv2:index 0 ;");
    ASSERT_NE(at, std::string::npos);
    ttl.replace(at, 13, std::string("lv2:index ") + index + " ;");
    std::ofstream(data) << ttl;
    const ToolRun run = runTool({"info", "--plugin", bundle.string()}, bounded());
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    expectLines(run.err, {"urn:quillmere:tarnwick", std::string("port index ") + index});
  }
}
#endif

}  // namespace
}  // namespace tarnwick::testing
