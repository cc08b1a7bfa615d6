// tarnwick render --manifest where the journal lives among the outputs: the
// folders the outputs go into are there before the journal is opened.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

TEST(ManifestRunTest, AJournalInAnOutputFolderNotYetMadeIsWrittenOnTheFirstRun) {
  ScratchFolder dir;
  writeWav(dir / "a.wav", testSignal(44100, 2, 600), wav::Encoding::Pcm16);
  std::ofstream(dir / "jobs.jsonl") << R"({"in": "a.wav", "out": "sub/a.wav"})"
                                    << "\n";
  // The journal in -o's folder, and in a folder of a line's own output.
  const std::pair<const char*, const char*> cases[] = {{"out", "out/status.jsonl"},
                                                       {"out2", "out2/sub/status.jsonl"}};
  for (const auto& [folder, status] : cases) {
    SCOPED_TRACE(status);
    const ToolRun run =
        runTool({"render", "--manifest", (dir / "jobs.jsonl").string(), "-o",
                 (dir / folder).string(), "--status", (dir / status).string(), "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir / folder / "sub" / "a.wav"));
    std::ifstream journal(dir / status);
    std::vector<Json> jobs;
    for (std::string line; std::getline(journal, line);)
      if (Json j = Json::parse(line); j.contains("job")) jobs.push_back(j);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]["result"], "rendered") << jobs[0];
  }
}

}  // namespace
}  // namespace tarnwick::testing
