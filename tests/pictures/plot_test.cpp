// tarnwick plot on files rendered through plug-ins of known curves: the gain
// line and the waveforms lie where the axes put the known values, the table
// holds them, render and measure give the same levels as its table, and a
// failure leaves neither the picture nor its table.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "analysis/decibels.h"
#include "pictures/waveform_plot.h"
#include "platform/decimal_text.h"
#include "tests/pictures/fixture_curves.h"
#include "tests/pictures/picture_checks.h"
#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kRate = 48000;
// The step falls at frame 48000 of 120000, which leaves long stretches at one amplitude on either
// side of it.
constexpr double kStepSeconds = 1.0, kSeconds = 2.5;
// Against a ceiling at -12 dBFS (about 0.251), the quiet sine (about 0.063) passes unchanged and
// the loud one (about 0.501) is clipped, so a clipping fixture's gain changes at the step.
const double kQuiet = analysis::sineAmplitude(-24), kLoud = analysis::sineAmplitude(-6);
constexpr double kFrequencies[2] = {1000.0, 1500.0};  // whole periods in any 400 ms window

// Both channels' sines, quiet (below the clip) up to the step and loud from it.
float sample(int channel, int64_t n) {
  // The comparison is in frames: frame 47999 is still quiet and frame 48000 is the first loud one.
  const double amplitude = n < kStepSeconds * kRate ? kQuiet : kLoud;
  // Rounding to float here gives steadyGain the same values that the Float32 WAV files hold.
  return static_cast<float>(amplitude *
                            std::sin(2 * M_PI * kFrequencies[channel] * double(n) / kRate));
}

// A signal of one second or less ends before the step, so it is quiet throughout.
Audio stepSignal(double seconds) {
  Audio audio;
  audio.sampleRate = kRate;
  audio.channels.assign(2, std::vector<double>(static_cast<size_t>(seconds * kRate)));
  for (int c = 0; c < 2; ++c)
    for (size_t n = 0; n < audio.channels[c].size(); ++n)
      audio.channels[c][n] = sample(c, int64_t(n));
  return audio;
}

// The gain change over whole periods of both channels' sines at one amplitude.
double steadyGain(const PictureFixture& fixture, int64_t from) {
  // Both channels' energies go into one sum each for input and output. The two cover the same
  // number of samples, so the means' divisors cancel in the ratio.
  double in = 0, out = 0;
  // A tenth of a second is 4800 frames, or 100 periods at 1000 Hz and 150 at 1500 Hz. The caller
  // must pick a start that keeps this range clear of the step.
  for (int c = 0; c < 2; ++c)
    for (int64_t n = from; n < from + kRate / 10; ++n) {
      const float x = sample(c, n);
      in += double(x) * x;
      out += double(fixture.transfer(x)) * fixture.transfer(x);
    }
  // The factor is 10 because these are energies: halving the amplitude quarters the sum and gives
  // about -6.02 dB.
  return 10 * std::log10(out / in);
}

TEST(PlotTest, GainLineWaveformsAndTableFollowTheFixture) {
  // The first case passes no --size and so checks the default size; the other two must get exactly
  // the size they ask for.
  const struct {
    const PictureFixture& fixture;
    std::vector<std::string> size;
    pictures::Size expected;
  } cases[] = {
      {kPictureFixtures[0], {}, pictures::kPlotSize},
      {kPictureFixtures[1], {"--size", "900x600"}, {900, 600}},
      {kPictureFixtures[2], {"--size", "1000x700"}, {1000, 700}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture.name);
    // A new folder for each case keeps one fixture's files out of the exact listing checked below.
    ScratchFolder dir;
    writeWav(dir / "in.wav", stepSignal(kSeconds), wav::Encoding::Float32);
    const ToolRun render = runTool({"render", (dir / "in.wav").string(), (dir / "out.wav").string(),
                                    "--quiet", "--plugin", fixturePath(c.fixture.file).string()});
    ASSERT_EQ(render.exitCode, 0) << render.err;
    std::vector<std::string> args{"plot", (dir / "in.wav").string(), (dir / "out.wav").string(),
                                  "-o", (dir / "p.png").string()};
    args.insert(args.end(), c.size.begin(), c.size.end());
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"in.wav", "out.wav", "p.csv", "p.png"}));

    const Table table(dir / "p.csv");
    // Comparing whole vectors fixes the order of the columns as well as their names.
    EXPECT_EQ(table.columns, (std::vector<std::string>{
                                 "time_s", "in_left_min", "in_left_max", "in_right_min",
                                 "in_right_max", "out_left_min", "out_left_max", "out_right_min",
                                 "out_right_max", "in_level_dbfs", "out_level_dbfs", "gain_db"}));
    // The table has one row for each pixel column of the plot. The pixel checks below rely on this
    // to turn a row number into an x position, so a mismatch ends the test.
    ASSERT_EQ(table.rows.size(), size_t(pictures::plotColumns(c.expected)));
    // The windows reach 200 ms either side of their column's middle.
    const double before = steadyGain(c.fixture, 0), after = steadyGain(c.fixture, 2 * kRate);
    // Where a window may hold both amplitudes there is no single known gain, so NAN marks the row
    // to be skipped. The 0.21 is the 200 ms reach plus 10 ms to spare: 0.5 s expects the gain
    // before, 0.9 s none, 1.5 s the gain after.
    auto expectedGain = [&](double t) {
      return t < kStepSeconds - 0.21 ? before : t > kStepSeconds + 0.21 ? after : NAN;
    };
    double peak = 0;
    for (size_t r = 0; r < table.rows.size(); ++r) {
      const double t = table.value(r, "time_s");
      if (!std::isnan(expectedGain(t))) {
        EXPECT_NEAR(table.value(r, "gain_db"), expectedGain(t), 0.05) << "at " << t << " s";
      }
      for (const char* channel : {"left_", "right_"}) {
        const double inMax = table.value(r, std::string("in_") + channel + "max");
        // The output's maximum is the transfer of the input's maximum only because the fixtures'
        // curves never fall as the input rises. With the clip, an input maximum of 0.501 gives
        // 0.251.
        EXPECT_NEAR(table.value(r, std::string("out_") + channel + "max"),
                    c.fixture.transfer(float(inMax)), 2e-6);
        // The minimum is negated so that a deeper negative swing counts too; the result is the
        // largest magnitude in either input channel.
        peak = std::max({peak, inMax, -table.value(r, std::string("in_") + channel + "min")});
      }
    }

    const Png png(dir / "p.png");
    ASSERT_TRUE(png.decoded());
    EXPECT_EQ(png.width(), c.expected.width);
    EXPECT_EQ(png.height(), c.expected.height);
    // The layout is rebuilt from the size, channel count, length, input peak and gains. These have
    // to match what the plot command used, or the expected pixels would move away from the drawn
    // ones.
    const pictures::PlotLayout layout =
        pictures::plotLayout(c.expected, 2, kSeconds, peak, table.values("gain_db"));
    const pictures::Panel& gain = layout.gain;
    const pictures::Panel& left = layout.channels[0];
    int checked = 0;
    // Every 23rd column is sampled. Row r is drawn r pixels right of the panel's left edge, so row
    // 46 is at left + 46.
    for (size_t r = 0; r < table.rows.size(); r += 23) {
      const int x = static_cast<int>(gain.area.left) + static_cast<int>(r);
      const double expected = expectedGain(table.value(r, "time_s"));
      if (!std::isnan(expected)) {
        EXPECT_NEAR(png.middleOf(pictures::kSeriesColours[3], x, gain.area.top, gain.area.bottom()),
                    gain.y.pixel(expected), 1.0)
            << "the gain line in column " << x;
        ++checked;
      }
      // The waveform is checked in every sampled column, even near the step, because its expected
      // height comes from the table's own row and not from a steady gain.
      EXPECT_NEAR(png.topOf(pictures::kSeriesColours[0], x, left.area.top, left.area.bottom()),
                  left.y.pixel(table.value(r, "out_left_max")), 1.0)
          << "the top of OUT's waveform in column " << x;
    }
    // Without this, a run in which every sampled column was skipped would pass with the gain line
    // never looked at.
    EXPECT_GT(checked, 20);
  }
}

// One steady file, a sine at -6 dBFS in each channel clipped at -12 dBFS by
// the fixture: render's document and summary line, plot's table and
// measure's static curve (of the same sine through the same fixture) give
// one RMS level for IN and one for OUT, a sine's being its peak's.
TEST(PlotTest, RenderPlotAndMeasureGiveOneLevel) {
  const PictureFixture& clip = kPictureFixtures[2];
  ScratchFolder dir;
  Audio in;
  in.sampleRate = kRate;
  std::vector<double> sine(kRate);
  for (size_t n = 0; n < sine.size(); ++n)
    sine[n] = static_cast<float>(kLoud * std::sin(2 * M_PI * 1000.0 * double(n) / kRate));
  // Identical channels let render's figures for each channel be held against the single level per
  // file in plot's table.
  in.channels = {sine, sine};
  writeWav(dir / "in.wav", in, wav::Encoding::Float32);
  const ToolRun render = runTool({"render", (dir / "in.wav").string(), (dir / "out.wav").string(),
                                  "--json", "--plugin", fixturePath(clip.file).string()});
  ASSERT_EQ(render.exitCode, 0) << render.err;
  // With --json the document comes on standard output, while the summary line is looked for on
  // standard error.
  const nlohmann::json document = nlohmann::json::parse(render.out);
  EXPECT_EQ(document["schema"], 3);
  const nlohmann::json& file = document["files"][0];
  const double inLevel = file["in"]["channels"][0]["rmsDbfs"],
               outLevel = file["out"]["channels"][0]["rmsDbfs"];
  // RMS and peak are both expected at -6, so the RMS scale puts a sine at its peak's level, about
  // 3.01 dB above the plain root mean square.
  EXPECT_NEAR(inLevel, -6.0, 1e-4);
  EXPECT_NEAR(file["in"]["channels"][0]["peakDbfs"].get<double>(), -6.0, 1e-4);
  EXPECT_NEAR(file["out"]["channels"][0]["peakDbfs"].get<double>(), -12.0, 1e-4);
  // A sine clipped at -12 dBFS lies between a sine and a square wave of that peak.
  EXPECT_GT(outLevel, -12.0);
  // On that scale a square wave reads 3.01 dB above its peak, so the upper bound is about -8.99
  // dBFS.
  EXPECT_LT(outLevel, -12.0 + 10 * std::log10(2.0));
  for (const char* side : {"in", "out"})
    EXPECT_EQ(file[side]["channels"][1]["rmsDbfs"], file[side]["channels"][0]["rmsDbfs"]) << side;
  // The output's RMS has no round value known beforehand, so its text is made from the document's
  // figure, rounded to one decimal.
  const std::string line =
      "; in peak -6.0/-6.0 dBFS, RMS -6.0/-6.0 dBFS; out peak -12.0/-12.0 dBFS, RMS " +
      platform::fixedText(outLevel, 1) + "/" + platform::fixedText(outLevel, 1) + " dBFS;";
  EXPECT_NE(render.err.find(line), std::string::npos) << render.err;

  const ToolRun plot = runTool({"plot", (dir / "in.wav").string(), (dir / "out.wav").string(), "-o",
                                (dir / "p.png").string()});
  ASSERT_EQ(plot.exitCode, 0) << plot.err;
  const Table table(dir / "p.csv");
  int whole = 0;  // rows whose window lies within the file
  for (size_t r = 0; r < table.rows.size(); ++r) {
    const double t = table.value(r, "time_s");
    // The file lasts one second, so these limits keep each window's 200 ms reach inside it with 10
    // ms to spare.
    if (t < 0.21 || t > 0.79) continue;
    ++whole;
    EXPECT_NEAR(table.value(r, "in_level_dbfs"), inLevel, 2e-4) << "at " << t << " s";
    EXPECT_NEAR(table.value(r, "out_level_dbfs"), outLevel, 2e-4) << "at " << t << " s";
  }
  EXPECT_GT(whole, 100);

  const ToolRun measure =
      runTool({"measure", "--plugin", fixturePath(clip.file).string(), "-o",
               (dir / "c.png").string(), "--quiet", "--level-step", "6", "--octave-fraction", "1"});
  ASSERT_EQ(measure.exitCode, 0) << measure.err;
  const Table curve(dir / "c-static.csv");
  int found = 0;
  // Both comparisons are exact, so the curve must hold a row at precisely 1000 Hz and -6 dBFS.
  for (size_t r = 0; r < curve.rows.size(); ++r)
    if (curve.value(r, "frequency_hz") == 1000 && curve.value(r, "input_dbfs") == -6) {
      ++found;
      EXPECT_NEAR(curve.value(r, "input_rms_dbfs"), inLevel, 2e-4);
      EXPECT_NEAR(curve.value(r, "output_rms_dbfs"), outLevel, 2e-4);
    }
  // A count of zero would mean that the levels above were never compared, and two that the point
  // was listed twice.
  EXPECT_EQ(found, 1);
}

TEST(PlotTest, FilesOfDifferentLengthsShowTheirCommonPart) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", stepSignal(1.5), wav::Encoding::Float32);
  writeWav(dir / "out.wav", stepSignal(1.0), wav::Encoding::Float32);
  const ToolRun run = runTool({"plot", (dir / "in.wav").string(), (dir / "out.wav").string(), "-o",
                               (dir / "p.png").string()});
  // Unlike the refusals in the next test, this exit code of 1 comes with a picture and a table,
  // both read below.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find((dir / "in.wav").string() + " has 72000 frames and " +
                         (dir / "out.wav").string() + " 48000"),
            std::string::npos)
      << run.err;
  const Table table(dir / "p.csv");
  ASSERT_FALSE(table.rows.empty());
  // The last row must fall just short of 1.0 s, where the shorter file ends, and not run on
  // towards the longer one's 1.5 s.
  EXPECT_LT(table.value(table.rows.size() - 1, "time_s"), 1.0);
  EXPECT_GT(table.value(table.rows.size() - 1, "time_s"), 0.99);
  EXPECT_TRUE(Png(dir / "p.png").decoded());
}

TEST(PlotTest, FailuresNameTheFileAndWriteNothing) {
  const struct {
    const char* name;
    std::vector<std::string> args;  // after "plot"; "@" stands for the scratch folder
    int exitCode;
    std::string message;
    // The default lets just the case about differing rates name another one.
    const char* outRate = "48000";
  } cases[] = {
      {"an input that is not there",
       {"@/none.wav", "@/out.wav", "-o", "@/p.png"},
       1,
       "cannot read @/none.wav"},
      {"rates that differ",
       {"@/in.wav", "@/out.wav", "-o", "@/p.png"},
       1,
       "@/in.wav is at 48000 Hz and @/out.wav at 44100 Hz",
       "44100"},
      {"a folder that is not there",
       {"@/in.wav", "@/out.wav", "-o", "@/none/p.png"},
       1,
       "@/none/p.png"},
      {"a table's name taken by a folder",
       {"@/in.wav", "@/out.wav", "-o", "@/folder.png"},
       1,
       "@/folder.csv"},
      {"the picture over the input",
       {"@/in.wav", "@/out.wav", "-o", "@/in.wav"},
       2,
       "the output @/in.wav is the input"},
      {"standard output", {"@/in.wav", "@/out.wav", "-o", "-"}, 2, "not to standard output"},
      {"a size too small",
       {"@/in.wav", "@/out.wav", "-o", "@/p.png", "--size", "100x50"},
       2,
       "--size takes a width"},
      {"no picture named", {"@/in.wav", "@/out.wav"}, 2, "--output is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    writeWav(dir / "in.wav", stepSignal(0.2), wav::Encoding::Float32);
    Audio out = stepSignal(0.2);
    // Only the stated rate changes. The frame count stays equal to the input's, so a difference in
    // length cannot be what causes the refusal.
    out.sampleRate = std::atoi(c.outRate);
    writeWav(dir / "out.wav", out, wav::Encoding::Float32);
    // This folder occupies the table's name for folder.png while the picture's own name stays
    // free, so the case fails on the table alone. The other cases do not use the name.
    fs::create_directory(dir / "folder.csv");
    std::vector<std::string> args{"plot"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expectRefusal(dir, args, c.exitCode, c.message);
  }
}

}  // namespace
}  // namespace tarnwick::testing
