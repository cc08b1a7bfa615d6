// The tool as an installation lays it out: it finds our plug-in beside itself
// or where an install puts it (../lib/vst/, or VST2\ on Windows), says where
// it looked when neither place holds it, tells its own version apart from the
// plug-in's, and its help reads the same from any folder (the manual page is
// made from it).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/tool_checks.h"
#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {
namespace fs = std::filesystem;

#ifdef _WIN32
const std::string kSeparator = "\\";
#else
const std::string kSeparator = "/";
#endif

// A copy of the tool in PREFIX/bin/, and the empty folder an install puts
// the plug-in in (PREFIX/lib/vst/, or PREFIX/bin/VST2/ on Windows).
struct Installation {
  ScratchFolder prefix;
  fs::path bin, vst;
  Installation() : bin(prefix / "bin") {
    fs::create_directory(bin);
    fs::copy_file(toolPath(), tool());
    // The folder as the tool sees itself in it (no symbolic links).
    bin = fs::canonical(bin);
    vst = bin / TARNWICK_INSTALLED_PLUGIN_FOLDER;
    fs::create_directories(vst);
  }
  fs::path tool() const { return bin / toolPath().filename(); }
  RunOptions options() const {
    RunOptions options;
    options.program = tool();
    return options;
  }
  std::string besideTheTool() const { return (bin / TARNWICK_PLUGIN_FILE_NAME).string(); }
  std::string installed() const {
    std::string folder = TARNWICK_INSTALLED_PLUGIN_FOLDER;
    for (char& c : folder)
      if (c == '/') c = kSeparator[0];
    return bin.string() + kSeparator + folder + kSeparator + TARNWICK_PLUGIN_FILE_NAME;
  }
};

TEST(InstalledToolTest, FindsOurPluginBesideItselfElseWhereInstalled) {
  const struct {
    const char* name;
    bool beside, installed;
  } cases[] = {
      {"installed only", false, true},
      {"both: the one beside the tool first", true, true},
      {"neither", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation layout;
    if (c.beside) fs::copy_file(ourPluginPath(), layout.bin / TARNWICK_PLUGIN_FILE_NAME);
    if (c.installed) fs::copy_file(ourPluginPath(), layout.vst / TARNWICK_PLUGIN_FILE_NAME);
    const ToolRun run = runTool({"info"}, layout.options());
    if (c.beside || c.installed) {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      const std::string found = c.beside ? layout.besideTheTool() : layout.installed();
      expectLines(run.out, {"Plug-in:     " + found + " (VST 2.4", "Name:        Tarnwick\n"});
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.out, "");
      expectLines(run.err, {layout.besideTheTool(), layout.installed(), "--plugin"});
    }
  }
}

TEST(InstalledToolTest, ShowsItsOwnVersionApartFromThePlugins) {
  const std::string version = "tarnwick " TARNWICK_VERSION;
  EXPECT_EQ(runTool({"--version"}).out, version + "\n");
  const ToolRun info = runTool({"info"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(info.out.rfind("Host:        " + version + "\n", 0), 0u) << info.out;
  // What the plug-in reports stays its own.
  expectLines(info.out, {"Version:     1000 (vendor version), 1 (effect version), VST 2400\n"});
}

// The help holds no folder of the build or the machine: a copy of the tool
// elsewhere prints the same bytes.
TEST(InstalledToolTest, HelpReadsTheSameFromAnyFolder) {
  Installation copy;
  std::vector<std::vector<std::string>> asks{{"--help"}};
  for (const std::string& command : commandsInHelp(runTool({"--help"}).out))
    asks.push_back({command, "--help"});
  ASSERT_GT(asks.size(), 1u);
  for (const auto& args : asks) {
    SCOPED_TRACE(args[0]);
    const ToolRun built = runTool(args), copied = runTool(args, copy.options());
    EXPECT_EQ(built.exitCode, 0);
    EXPECT_EQ(built.out, copied.out);
    for (const std::string folder : {TARNWICK_SOURCE_DIR, TARNWICK_BUILD_DIR})
      EXPECT_EQ(built.out.find(folder), std::string::npos) << folder << " in:\n" << built.out;
  }
}

}  // namespace
}  // namespace tarnwick::testing
