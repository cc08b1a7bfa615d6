// tarnwick plot reads its files as it goes: the columns gathered from the
// samples as they come are those of the whole files whatever the reads'
// sizes, a file whose header tells no length or a wrong one (read twice, or
// kept where it is a pipe) is plotted as the same file with a true header,
// the tool's memory does not grow with the files' length, and a column
// holding a sample that is not a number shows no range.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <thread>

#include "bench/child_memory.h"
#include "bench/stereo_input.h"
#include "pictures/waveform_plot.h"
#include "tests/pictures/picture_checks.h"
#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

// The columns as the whole files define them: each column's lowest and
// highest sample over its frames, and the mean square over its window,
// summed channel after channel in the plot's order.
std::vector<pictures::ColumnGatherer::Column> wholeFileColumns(
    const std::vector<std::vector<float>>& samples, int32_t rate, int64_t frames, int columns,
    int plotChannels) {
  const int64_t window = std::max<int64_t>(1, std::llround(pictures::kGainWindowSeconds * rate));
  std::vector<pictures::ColumnGatherer::Column> result;
  for (int i = 0; i < columns; ++i) {
    pictures::ColumnGatherer::Column c;
    const int64_t first = i * frames / columns;
    const int64_t end = std::max((i + 1) * frames / columns, first + 1);
    for (size_t ch = 0; ch < samples.size(); ++ch) {
      const auto [low, high] =
          std::minmax_element(samples[ch].begin() + first, samples[ch].begin() + end);
      c.low[ch] = *low;
      c.high[ch] = *high;
    }
    const int64_t middle = std::llround((i + 0.5) * double(frames) / columns);
    const int64_t from = std::max<int64_t>(0, middle - window / 2);
    const int64_t to = std::min(frames, middle - window / 2 + window);
    double energy = 0;
    for (int ch = 0; ch < plotChannels; ++ch)
      for (int64_t n = from; n < to; ++n) {
        const float x = samples[std::min<size_t>(size_t(ch), samples.size() - 1)][size_t(n)];
        energy += double(x) * x;
      }
    c.meanSquare = energy / (double(std::max<int64_t>(1, to - from)) * plotChannels);
    result.push_back(c);
  }
  return result;
}

TEST(PlotStreamingTest, ColumnsAreTheWholeFilesWhateverTheReads) {
  const struct {
    const char* name;
    int32_t rate;
    int64_t frames;  // the file's; the plot takes `plotted` of them
    int64_t plotted;
    int columns, channels, plotChannels;
  } cases[] = {
      {"fewer frames than columns", 48000, 10, 10, 1092, 2, 2},
      {"columns shorter than a window", 1000, 5000, 5000, 100, 2, 2},
      {"columns longer than a window, mono", 1000, 100003, 100003, 49, 1, 1},
      {"a mono file in a stereo plot", 1000, 7000, 7000, 64, 1, 2},
      {"a file longer than the plot", 1000, 9000, 6001, 37, 2, 2},
      {"a window longer than the file", 48000, 1500, 1500, 1092, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<float>> samples(static_cast<size_t>(c.channels));
    std::vector<double> interleaved;
    uint32_t noise = 7;
    for (int64_t n = 0; n < c.frames; ++n)
      for (auto& channel : samples) {
        noise = noise * 1664525u + 1013904223u;
        // Steps of level, so that each window's sum is its own; and signed zeros.
        const double level = (n / 700) % 2 ? 0.6 : 0.05;
        const double x = noise % 97 == 0 ? -0.0 : level * (double(noise >> 8) / 8388608.0 - 1.0);
        channel.push_back(static_cast<float>(x));
        interleaved.push_back(x);
      }
    const auto expected = wholeFileColumns(samples, c.rate, c.plotted, c.columns, c.plotChannels);
    for (const int64_t read : {int64_t(1), int64_t(7), int64_t(4096), c.frames}) {
      SCOPED_TRACE("reads of " + std::to_string(read) + " frames");
      pictures::ColumnGatherer gather(c.rate, c.plotted, c.columns, c.channels, c.plotChannels);
      for (int64_t at = 0; at < c.frames; at += read)
        gather.add(interleaved.data() + at * c.channels, std::min(read, c.frames - at));
      ASSERT_TRUE(gather.complete());
      ASSERT_EQ(gather.columns().size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) {
        const auto& got = gather.columns()[i];
        // Bit for bit: the picture's bytes are made from these.
        EXPECT_EQ(std::memcmp(&got, &expected[i], sizeof got), 0)
            << "column " << i << ": low " << got.low[0] << " high " << got.high[0]
            << " mean square " << got.meanSquare << ", expected " << expected[i].low[0] << " "
            << expected[i].high[0] << " " << expected[i].meanSquare;
      }
    }
  }
}

// A WAV file's bytes with the sizes of its RIFF and data chunks as a writer
// that does not know the length leaves them.
std::vector<uint8_t> withUntoldLength(std::vector<uint8_t> bytes) {
  const uint8_t untold[4] = {0xff, 0xff, 0xff, 0xff};
  std::memcpy(bytes.data() + 4, untold, 4);
  const auto data =
      std::search(bytes.begin(), bytes.end(), std::begin("data"), std::end("data") - 1);
  std::memcpy(&*(data + 4), untold, 4);
  return bytes;
}

std::string fileText(const fs::path& path) {
  const std::vector<uint8_t> bytes = fileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// IN (longer than one read) shorter than OUT, given as a file whose header tells the length
// wrong or not at all: the table is the one of IN with a true header.
TEST(PlotStreamingTest, AFileOfUntoldLengthIsPlottedAsWithATrueOne) {
  std::signal(SIGPIPE, SIG_IGN);  // a pipe's reader that stops early fails the test, not kills it
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(48000, 2, 100000), wav::Encoding::Float32);
  writeWav(dir / "out.wav", testSignal(48000, 2, 120000, 2), wav::Encoding::Float32);
  const ToolRun told = runTool({"plot", (dir / "in.wav").string(), (dir / "out.wav").string(), "-o",
                                (dir / "told.png").string()});
  ASSERT_EQ(told.exitCode, 1) << told.err;
  const std::string expected = fileText(dir / "told.csv");

  // An Ogg file cut short tells no length; it is read again.
  const ToolRun ogg =
      runTool({"render", (dir / "in.wav").string(), (dir / "whole.ogg").string(), "--quiet",
               "--plugin", fixturePath(TARNWICK_PASSTHROUGH_PLUGIN_FILE_NAME).string()});
  ASSERT_EQ(ogg.exitCode, 0) << ogg.err;
  std::vector<uint8_t> cut = fileBytes(dir / "whole.ogg");
  cut.resize(cut.size() * 2 / 3);
  std::FILE* file = std::fopen((dir / "cut.ogg").string().c_str(), "wb");
  ASSERT_TRUE(file && std::fwrite(cut.data(), 1, cut.size(), file) == cut.size());
  std::fclose(file);
  // What the cut file decodes to, with a true header.
  const ToolRun decoded =
      runTool({"render", (dir / "cut.ogg").string(), (dir / "cut.wav").string(), "--bits", "32",
               "--quiet", "--plugin", fixturePath(TARNWICK_PASSTHROUGH_PLUGIN_FILE_NAME).string()});
  ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
  const ToolRun oggPlot = runTool({"plot", (dir / "cut.ogg").string(), (dir / "out.wav").string(),
                                   "-o", (dir / "ogg.png").string()});
  const ToolRun wavPlot = runTool({"plot", (dir / "cut.wav").string(), (dir / "out.wav").string(),
                                   "-o", (dir / "wav.png").string()});
  EXPECT_EQ(oggPlot.exitCode, 1) << oggPlot.err;
  EXPECT_EQ(wavPlot.exitCode, 1) << wavPlot.err;
  EXPECT_EQ(fileText(dir / "ogg.csv"), fileText(dir / "wav.csv"));

  // A pipe cannot be read twice; its samples are kept.
  ASSERT_EQ(mkfifo((dir / "in.pipe").string().c_str(), 0600), 0);
  const std::vector<uint8_t> streamed = withUntoldLength(fileBytes(dir / "in.wav"));
  std::thread writer([&] {
    const int fd = open((dir / "in.pipe").string().c_str(), O_WRONLY);
    for (size_t at = 0; fd >= 0 && at < streamed.size();) {
      const ssize_t n = write(fd, streamed.data() + at, streamed.size() - at);
      if (n <= 0) break;
      at += size_t(n);
    }
    if (fd >= 0) close(fd);
  });
  const ToolRun piped = runTool({"plot", (dir / "in.pipe").string(), (dir / "out.wav").string(),
                                 "-o", (dir / "piped.png").string()});
  writer.join();
  EXPECT_EQ(piped.exitCode, 1) << piped.err;
  EXPECT_NE(piped.err.find("in.pipe has 100000 frames and"), std::string::npos) << piped.err;
  EXPECT_EQ(fileText(dir / "piped.csv"), expected);
}

// The tool's peak memory on a pair of three-minute files against a pair of
// two-second ones: what a file's length adds, where reading whole files
// would add four bytes a sample (about 130 MiB here).
TEST(PlotStreamingTest, MemoryDoesNotGrowWithTheFiles) {
  ScratchFolder dir;
  auto pair = [&](const std::string& name, double seconds) {
    for (const char* side : {"-in.wav", "-out.wav"})
      bench::writeStereoWav((dir / (name + side)).string(), 48000, SF_FORMAT_PCM_16,
                            static_cast<int64_t>(seconds * 48000),
                            [](int64_t n, double& left, double& right) {
                              left = 0.5 * std::sin(0.01 * double(n));
                              right = -left;
                            });
    return bench::runChild(toolPath().string(), {"plot", (dir / (name + "-in.wav")).string(),
                                                 (dir / (name + "-out.wav")).string(), "-o",
                                                 (dir / (name + ".png")).string()});
  };
  const bench::ChildRun small = pair("short", 2), large = pair("long", 180);
  ASSERT_TRUE(small.ok && large.ok);
  EXPECT_LT(large.peakMiB - small.peakMiB, 8.0)
      << "peak " << small.peakMiB << " MiB for 2 s, " << large.peakMiB << " MiB for 3 min";
}

// A column's range over samples one of which is not a number is no range:
// both its ends NaN (empty cells), wherever in the column the NaN lies,
// and the columns beside it are as they were.
TEST(PlotStreamingTest, AColumnWithANaNShowsNoRange) {
  ScratchFolder dir;
  const int columns = pictures::plotColumns(pictures::kPlotSize);
  Audio in;
  in.sampleRate = 48000;
  in.channels.assign(2, std::vector<double>(size_t(columns) * 4));
  for (size_t n = 0; n < in.channels[0].size(); ++n)
    in.channels[0][n] = in.channels[1][n] = 0.1 * double(n % 4) - 0.15;
  Audio out = in;
  // Four frames a column: the NaN first, second, third and last of one.
  const size_t nanColumns[] = {100, 201, 302, 403};
  for (size_t k = 0; k < 4; ++k) out.channels[k % 2][nanColumns[k] * 4 + k] = NAN;
  writeWav(dir / "in.wav", in, wav::Encoding::Float32);
  writeWav(dir / "out.wav", out, wav::Encoding::Float32);
  const ToolRun run = runTool({"plot", (dir / "in.wav").string(), (dir / "out.wav").string(), "-o",
                               (dir / "p.png").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Table table(dir / "p.csv");
  ASSERT_EQ(table.rows.size(), size_t(columns));
  for (size_t k = 0; k < 4; ++k) {
    const std::string channel = k % 2 ? "out_right_" : "out_left_";
    const std::string other = k % 2 ? "out_left_" : "out_right_";
    SCOPED_TRACE("NaN at frame " + std::to_string(k) + " of column " +
                 std::to_string(nanColumns[k]) + " in " + channel);
    EXPECT_TRUE(std::isnan(table.value(nanColumns[k], channel + "min")));
    EXPECT_TRUE(std::isnan(table.value(nanColumns[k], channel + "max")));
    for (const size_t row : {nanColumns[k] - 1, nanColumns[k] + 1})
      EXPECT_EQ(table.value(row, channel + "min"), -0.15) << "row " << row;
    EXPECT_EQ(table.value(nanColumns[k], other + "min"), -0.15);
    EXPECT_NEAR(table.value(nanColumns[k], other + "max"), 0.15, 1e-6);
  }
}

}  // namespace
}  // namespace tarnwick::testing
