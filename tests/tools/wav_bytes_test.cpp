// The PCM WAV files a render writes are the same bytes from every build: the
// Linux build writes them with libsndfile, the Windows builds with their own
// WAV code. Each build renders the same input through a plug-in that passes it
// on and compares the files with digests taken from the Linux build; a
// missing Windows tree fails the test run under CI (scripts/test.sh), so
// that no build goes unchecked. If libsndfile's rounding ever changes, the
// Linux build's failure gives the new digests, and our WAV writer follows
// (tests/files/wav_writer_test.cpp shows the first sample that differs).
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/pcm_probe.h"
#include "tests/support/render_digest.h"
#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

TEST(WavBytesTest, PcmFilesAreTheSameOnEveryBuild) {
  ScratchFolder dir;
  // The values that decide rounding and clipping, then a signal; an odd
  // number of frames, so that one channel of 24 bits pads the data chunk.
  Audio in;
  in.sampleRate = 48000;
  std::vector<double> left = pcm_probe::edgeValues();
  const std::vector<double> more = pcm_probe::signal(4001 - left.size() % 2, false);
  left.insert(left.end(), more.begin(), more.end());
  std::vector<double> right(left.rbegin(), left.rend());
  in.channels = {left, right};
  writeWav(dir / "in.wav", in, wav::Encoding::Float64);

  const struct {
    const char* name;
    std::vector<std::string> options;
    uint64_t digest;
  } cases[] = {
      {"16-bit", {"--bits", "16"}, 0x22ed016a8bfaaa9e},
      {"24-bit", {"--bits", "24"}, 0xa30c5f79a6bc16a7},
      {"24-bit, one channel", {"--bits", "24", "--mono"}, 0x905f4d870c9fe971},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"render",
                                  (dir / "in.wav").string(),
                                  (dir / "out.wav").string(),
                                  "--plugin",
                                  fixturePath(TARNWICK_PASSTHROUGH_PLUGIN_FILE_NAME).string(),
                                  "--precision",
                                  "64",
                                  "--quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint8_t> bytes = fileBytes(dir / "out.wav");
    EXPECT_EQ(render_digest::hex(render_digest::fnv1a(bytes.data(), bytes.size())),
              render_digest::hex(c.digest));
  }
}

}  // namespace
}  // namespace tarnwick::testing
