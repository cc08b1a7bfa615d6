// render --no-loudness: no loudness or true peak measured, and the summary
// and the JSON say so; the audio is the same. And a quiet render measures
// only what something still shows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::json;

const char kNote[] = "note: loudness and true peak not measured (--no-loudness)";

TEST(NoLoudnessTest, MeasuresNoLoudnessAndSaysSo) {
  ScratchFolder folder;
  writeWav(folder / "in.wav", testSignal(48000, 2, 24000), wav::Encoding::Float32);
  const ToolRun measured = runTool(
      {"render", (folder / "in.wav").string(), (folder / "measured.wav").string(), "--json"});
  ASSERT_EQ(measured.exitCode, 0) << measured.err;
  const Json measuredFile = Json::parse(measured.out)["files"][0];
  ASSERT_TRUE(measuredFile["out"]["loudness"].is_object());

  // In this process and in one of its own, where the figures come back by wire.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--isolate"}}) {
    SCOPED_TRACE(extra.empty() ? "in process" : "isolated");
    const std::string out = (folder / "unmeasured.wav").string();
    std::vector<std::string> args = {"render", (folder / "in.wav").string(), out, "--no-loudness"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun summary = runTool(args);
    ASSERT_EQ(summary.exitCode, 0) << summary.err;
    const std::string printed = summary.out + summary.err;
    EXPECT_NE(printed.find(kNote), std::string::npos) << printed;
    EXPECT_EQ(printed.find("loudness in:"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("dBTP"), std::string::npos) << printed;
    EXPECT_EQ(fileBytes(out), fileBytes(folder / "measured.wav"));

    args.push_back("--json");
    const ToolRun json = runTool(args);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const Json file = Json::parse(json.out)["files"][0];
    EXPECT_TRUE(file["in"]["loudness"].is_null()) << file.dump();
    EXPECT_TRUE(file["out"]["loudness"].is_null()) << file.dump();
    EXPECT_EQ(file["messages"], Json::array({kNote}));
    // The channels' levels are no loudness: they stay.
    EXPECT_EQ(file["out"]["channels"], measuredFile["out"]["channels"]);
  }
}

TEST(NoLoudnessTest, RefusesTheTargetsItCannotCheck) {
  ScratchFolder folder;
  writeWav(folder / "in.wav", testSignal(48000, 2, 4800), wav::Encoding::Float32);
  const struct {
    std::vector<std::string> option;
    std::string message;
  } cases[] = {
      {{"--target-lufs", "-16"}, "--target-lufs checks the loudness that --no-loudness leaves unmeasured"},
      {{"--max-true-peak", "-1"}, "--max-true-peak checks the loudness that --no-loudness leaves unmeasured"},
#ifndef _WIN32  // where it is refused for want of loudness at all
      {{"--normalize-lufs", "-16"}, "--normalize-lufs sets the loudness that --no-loudness leaves unmeasured"},
#endif
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render", (folder / "in.wav").string(),
                                     (folder / "out.wav").string(), "--no-loudness"};
    args.insert(args.end(), c.option.begin(), c.option.end());
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 2) << c.option[0];
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(folder.files(), std::vector<std::string>{"in.wav"});
  }
}

// --quiet shows no figures, so they are not measured, and no note says so;
// the document still has them.
TEST(NoLoudnessTest, AQuietRenderMeasuresWhatIsShown) {
  ScratchFolder folder;
  writeWav(folder / "in.wav", testSignal(48000, 2, 24000), wav::Encoding::Float32);
  const std::vector<std::string> render = {"render", (folder / "in.wav").string(),
                                           (folder / "out.wav").string(), "--quiet"};
  const ToolRun quiet = runTool(render);
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");

  std::vector<std::string> json = render;
  json.push_back("--json");
  const ToolRun document = runTool(json);
  ASSERT_EQ(document.exitCode, 0) << document.err;
  const Json file = Json::parse(document.out)["files"][0];
  EXPECT_TRUE(file["in"]["loudness"].is_object()) << file.dump();
  EXPECT_TRUE(file["out"]["loudness"]["truePeakDbtp"].is_number()) << file.dump();
}

}  // namespace
}  // namespace tarnwick::testing
