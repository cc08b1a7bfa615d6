// Numbers in what the tool writes and reads, against plug-ins that disturb
// them: one that switches the C library to decimal commas, one whose output
// is not finite, and one that draws from the C library's generator while it
// processes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/tools/tool_checks.h"
#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string fixture(const char* name) { return fixturePath(name).string(); }

std::string textOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A number written with a decimal comma, as "0,061" or "-18,7".
bool hasDecimalComma(const std::string& text) {
  static const std::regex comma("[0-9],[0-9]");
  return std::regex_search(text, comma);
}

// The German locale the locale plug-in asks for. On Linux it is made in the
// test's folder and found there through LOCPATH, so that the test needs no
// locale installed on the machine, only the definitions of Debian's
// `locales`; the Windows C library has it.
void provideGermanLocale(const ScratchFolder& dir) {
#ifndef _WIN32
  const fs::path folder = dir / "locales";
  fs::create_directories(folder);
  const std::string command =
      "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  // localedef warns (status 1) about some definitions and still writes the locale.
  ASSERT_NE(std::system(command.c_str()), -1);
  ASSERT_TRUE(fs::exists(folder / "de_DE.UTF-8" / "LC_NUMERIC"))
      << "localedef made no de_DE.UTF-8 locale (scripts/install-deps.sh installs Debian's locales)";
  ::setenv("LOCPATH", folder.c_str(), 1);
#else
  (void)dir;
#endif
}

TEST(HostileNumbersTest, APluginThatSetsADecimalCommaLocaleChangesNoNumberTheToolWritesOrReads) {
  ScratchFolder dir;
  ASSERT_NO_FATAL_FAILURE(provideGermanLocale(dir));
  const std::string plugin = fixture(TARNWICK_LOCALE_PLUGIN_FILE_NAME);
  writeWav(dir / "in.wav", testSignal(44100, 2, 22050), wav::Encoding::Float32);

  // Read: a setting, an automation time in seconds and a target; written:
  // the summary and the loudness lines.
  const ToolRun render =
      runTool({"render", "--plugin", plugin, (dir / "in.wav").string(), (dir / "out.wav").string(),
               "--set", "0=0.25", "--automate", "1=0.25@0.01s", "--target-lufs", "-20.5"});
  ASSERT_EQ(render.exitCode, 0) << render.err;
  EXPECT_NE(render.out.find(": 0.50 s at 44100 Hz"), std::string::npos) << render.out;
  EXPECT_NE(render.out.find("the target -20.5 LUFS"), std::string::npos) << render.out;
  EXPECT_FALSE(hasDecimalComma(render.out)) << render.out;

  const ToolRun info = runTool({"info", "--plugin", plugin, "--set", "0=0.25"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_FALSE(hasDecimalComma(info.out)) << info.out;

#if TARNWICK_TEST_DRAWS_PICTURES
  // Every row of measure's tables has the header's five fields.
  const ToolRun measure = runTool({"measure", "--plugin", plugin, "-o", (dir / "c.png").string(),
                                   "--level-step", "30", "--octave-fraction", "1", "--quiet"});
  ASSERT_EQ(measure.exitCode, 0) << measure.err;
  for (const char* table : {"c-static.csv", "c-response.csv"}) {
    const std::string text = textOf(dir / table);
    EXPECT_GT(text.size(), 60u) << table;
    for (const std::string& row : linesStartingWith(text, ""))
      EXPECT_EQ(std::count(row.begin(), row.end(), ','), 4) << table << ": " << row;
  }
#endif

  // JUnit's times are decimals.
  const ToolRun validate =
      runTool({"validate", "--plugin", plugin, "--quick", "--junit", (dir / "v.xml").string()});
  const std::string junit = textOf(dir / "v.xml");
  ASSERT_FALSE(junit.empty()) << validate.err;
  const std::regex time(" time=\"([^\"]*)\"");
  int times = 0;
  for (auto it = std::sregex_iterator(junit.begin(), junit.end(), time);
       it != std::sregex_iterator(); ++it, ++times)
    EXPECT_TRUE(std::regex_match((*it)[1].str(), std::regex("[0-9]+\\.[0-9]+"))) << (*it)[0];
  EXPECT_GT(times, 2);
}

// Not a number and infinity are what they are: not silence, and no target met.
TEST(HostileNumbersTest, AnOutputThatIsNotFiniteMissesEveryTargetAndShowsItsLevels) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 44100), wav::Encoding::Float32);
  const std::vector<std::string> args{"render",
                                      "--plugin",
                                      fixture(TARNWICK_NONFINITE_PLUGIN_FILE_NAME),
                                      (dir / "in.wav").string(),
                                      (dir / "out.wav").string(),
                                      "--target-lufs",
                                      "-23",
                                      "--max-true-peak",
                                      "-1"};
  const ToolRun lines = runTool(args);
  ASSERT_EQ(lines.exitCode, 0) << lines.err;
  EXPECT_EQ(linesStartingWith(lines.out, "  TARGET MISSED").size(), 2u) << lines.out;
  EXPECT_EQ(linesStartingWith(lines.out, "  target met").size(), 0u) << lines.out;
  const std::vector<std::string> out = linesStartingWith(lines.out, "  loudness out:");
  ASSERT_EQ(out.size(), 1u) << lines.out;
  EXPECT_NE(out[0].find("peak nan dBFS, true peak nan dBTP"), std::string::npos) << out[0];
  EXPECT_EQ(out[0].find("measured as 0"), std::string::npos) << out[0];
  EXPECT_NE(lines.out.find("; out peak nan/inf dBFS, RMS nan/inf dBFS"), std::string::npos)
      << lines.out;

  std::vector<std::string> json = args;
  json.push_back("--json");
  const ToolRun document = runTool(json);
  ASSERT_EQ(document.exitCode, 0) << document.err;
  const Json d = Json::parse(document.out, nullptr, false);
  ASSERT_FALSE(d.is_discarded()) << document.out;
  const Json& file = d["files"][0];
  EXPECT_EQ(file["out"]["channels"][0]["peakDbfs"], "nan");
  EXPECT_EQ(file["out"]["channels"][1]["peakDbfs"], "inf");
  EXPECT_EQ(file["out"]["channels"][1]["rmsDbfs"], "inf");
  const Json& loudness = file["out"]["loudness"];
  for (const char* field : {"samplePeakDbfs", "truePeakDbtp"})
    EXPECT_EQ(loudness[field], "nan") << field;
  EXPECT_EQ(loudness["nonFiniteSamples"],
            44100 + 87);  // the left channel, and a sample in each of 87 calls
  if (loudness["loudnessMeasured"] == true) {
    EXPECT_EQ(loudness["integratedLufs"], "nan");
    // The input is finite and measured as before.
    EXPECT_TRUE(file["in"]["loudness"]["integratedLufs"].is_number());
  }
  ASSERT_EQ(file["targets"].size(), 2u);
  for (const Json& target : file["targets"]) {
    EXPECT_EQ(target["verdict"], "missed") << target;
    EXPECT_EQ(target["measured"], "nan") << target;
  }
  EXPECT_EQ(file["missedTarget"], true);
  EXPECT_EQ(d["counts"]["missedTargets"], 1);
}

#if TARNWICK_TEST_DRAWS_PICTURES
TEST(HostileNumbersTest, MeasureFailsForAPluginWhoseOutputIsNotFinite) {
  ScratchFolder dir;
  const std::string plugin = fixture(TARNWICK_NONFINITE_PLUGIN_FILE_NAME);
  const ToolRun run = runTool({"measure", "--plugin", plugin, "-o", (dir / "c.png").string(),
                               "--level-step", "30", "--octave-fraction", "1", "--quiet"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find(plugin + ": its output is not finite"), std::string::npos) << run.err;
  EXPECT_TRUE(dir.files().empty());
}
#endif

// What the README promises of a batch: every output is the file's render
// alone with -j 1, for any plug-in, even one that draws from the C library's
// generator while it processes (with more workers, such a plug-in's draws
// interleave on Linux, where that generator is the process's).
TEST(HostileNumbersTest, ABatchOfOneWorkerRendersAsSingleRendersForAPluginDrawingRandomNumbers) {
  ScratchFolder dir;
  const std::string plugin = fixture(TARNWICK_RANDOM_PLUGIN_FILE_NAME);
  fs::create_directories(dir / "batch");
  std::vector<std::string> batch{"render", "--plugin", plugin,   "-o", (dir / "batch").string(),
                                 "-j",     "1",        "--quiet"};
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
    writeWav(dir / name, testSignal(44100, 2, 11025, name[0]), wav::Encoding::Pcm24);
    const ToolRun single = runTool({"render", "--plugin", plugin, (dir / name).string(),
                                    (dir / ("single-" + std::string(name))).string(), "--quiet"});
    ASSERT_EQ(single.exitCode, 0) << single.err;
    batch.push_back((dir / name).string());
  }
  const ToolRun run = runTool(batch);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* name : {"a.wav", "b.wav", "c.wav"})
    EXPECT_EQ(fileBytes(dir / "batch" / name), fileBytes(dir / ("single-" + std::string(name))))
        << name;
#ifdef _WIN32
  // There the generator is each thread's, and each file's processing starts it
  // afresh: any number of workers renders as single renders do.
  fs::create_directories(dir / "workers");
  batch[4] = (dir / "workers").string();
  batch[6] = "3";
  const ToolRun workers = runTool(batch);
  ASSERT_EQ(workers.exitCode, 0) << workers.err;
  for (const char* name : {"a.wav", "b.wav", "c.wav"})
    EXPECT_EQ(fileBytes(dir / "workers" / name), fileBytes(dir / ("single-" + std::string(name))))
        << name;
#endif

  // The help says which plug-ins this holds for.
  const ToolRun help = runTool({"render", "--help"});
  EXPECT_NE(help.out.find("rand()"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace tarnwick::testing
