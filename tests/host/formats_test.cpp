// The table of hosted formats: which format a path is taken for, and a module
// that is loaded once, whichever way its format is recognised.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/formats.h"
#include "platform/utf8_paths.h"

namespace tarnwick::host {
namespace {

namespace fs = std::filesystem;

// The fixture modules are looked for next to the test executable, so the result does not depend on
// the folder the test is started from.
std::string besideTest(const std::string& file) {
  return platform::directoryOf(platform::executablePath()) + "/" + file;
}

// The log's path travels through the environment, which the whole process shares, so a module
// loaded into it can read the variable.
void setLoadLog(const std::string& path) {
#ifdef _WIN32
  _putenv_s("TARNWICK_LOAD_LOG", path.c_str());
#else
  setenv("TARNWICK_LOAD_LOG", path.c_str(), 1);
#endif
}

// A file that cannot be opened counts as 0 lines, so a module that never logged a load shows up as
// a wrong count in the caller's check.
int linesIn(const std::string& path) {
  std::ifstream in(path);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

TEST(HostedFormatsTest, AModuleIsLoadedOnceWhicheverFormatItIs) {
  const struct {
    const char* file;
    PluginFormat format;
  } cases[] = {
      {TARNWICK_LOAD_COUNTING_VST2, PluginFormat::Vst2},
      {TARNWICK_LOAD_COUNTING_VST3, PluginFormat::Vst3},
      {TARNWICK_LOAD_COUNTING_CLAP, PluginFormat::Clap},
  };
  const std::string log = (fs::temp_directory_path() / "tarnwick-load-log.txt").string();
  for (const auto& c : cases) {
    const std::string path = besideTest(c.file);
    if (!hostedFormat(c.format)) continue;
    EXPECT_EQ(formatOf(path).format, c.format) << path;
    // Each case starts without a log, so neither the case before it nor an earlier run adds to its
    // count.
    std::remove(log.c_str());
    setLoadLog(log);
    std::string error;
    // No plug-in is expected from the fixture; the call is made for the loads it causes before it
    // gives up.
    EXPECT_EQ(openPlugin(path, error), nullptr) << path;
    setLoadLog("");
    EXPECT_EQ(linesIn(log), 1) << path << " (" << formatName(c.format) << "): " << error;
  }
  std::remove(log.c_str());
}

TEST(HostedFormatsTest, APathIsClaimedByItsForm) {
  const fs::path folder = fs::temp_directory_path() / "tarnwick-formats-test";
  fs::remove_all(folder);
  fs::create_directories(folder / "Bundle.vst3" / "Contents");
  fs::create_directories(folder / "Plain");
  fs::create_directories(folder / "Shaped" / "Contents");
  // A folder without Contents, and a URI, go to LV2 where that is hosted. Otherwise the folder
  // falls to VST 3 and the URI to VST 2.4.
  const PluginFormat folderFormat =
      hostedFormat(PluginFormat::Lv2) ? PluginFormat::Lv2 : PluginFormat::Vst3;
  const PluginFormat uriFormat =
      hostedFormat(PluginFormat::Lv2) ? PluginFormat::Lv2 : PluginFormat::Vst2;
  const struct {
    std::string path;
    PluginFormat format;
  } cases[] = {
      {(folder / "Bundle.vst3").string(), PluginFormat::Vst3},
      {(folder / "Shaped").string(), PluginFormat::Vst3},
      {(folder / "missing.vst3").string(), PluginFormat::Vst3},
      {(folder / "missing.clap").string(), PluginFormat::Clap},
      {(folder / "Plain").string(), folderFormat},
      {"urn:example:plug-in", uriFormat},
      // Nothing to load: taken for VST 2.4, whose loading says why.
      {(folder / "missing.so").string(), PluginFormat::Vst2},
  };
  for (const auto& c : cases) {
    if (hostedFormat(c.format)) {
      EXPECT_EQ(formatOf(c.path).format, c.format) << c.path;
    }
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tarnwick::host
