// tarnwick measure on plug-ins of known curves: the tables hold the curves
// the fixtures have, the lines lie where the axes put them, our own effect
// measures the same on every run however many threads render, and a failure
// leaves neither the picture nor its tables.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/decibels.h"
#include "pictures/curves_picture.h"
#include "tests/pictures/fixture_curves.h"
#include "tests/pictures/picture_checks.h"
#include "tests/tools/tool_checks.h"
#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

constexpr int32_t kRate = 48000;

// The output level of the fixture's measured second of the sine.
double expectedOutput(const PictureFixture& fixture, double level, double frequency) {
  const double amplitude = analysis::sineAmplitude(level);
  double energy = 0;
  // The sum skips the first second and takes the next 48000 samples. A frequency such as 22.449 Hz
  // does not fit whole cycles into a second, so the mean square depends slightly on which second
  // is taken.
  for (int64_t n = kRate; n < 2 * kRate; ++n) {
    const float y = fixture.transfer(
        static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * double(n) / kRate)));
    // The product is formed in double, so that summing 48000 float samples adds no rounding that
    // matters; dividing by kRate below turns the sum into the mean square.
    energy += double(y) * y;
  }
  return analysis::rmsDbfs(energy / kRate);
}

// Each line's colour at each point's column: at the row the axes give, unless
// a line drawn later lies over it there.
void expectLines(const Png& png, const pictures::Panel& panel,
                 const std::vector<std::vector<pictures::Point>>& lines) {
  // Lines must come in drawing order, since index i also picks the colour, and must have equally
  // many points at matching x, since point p of one line is compared with point p of the later
  // ones.
  for (size_t i = 0; i < lines.size(); ++i)
    for (size_t p = 0; p < lines[i].size(); ++p) {
      const double x = panel.x.pixel(lines[i][p].x), y = panel.y.pixel(lines[i][p].y);
      bool covered = false;
      for (size_t j = i + 1; j < lines.size(); ++j)
        covered = covered || std::fabs(panel.y.pixel(lines[j][p].y) - y) < 8;
      // Where lines coincide only the last drawn is checked: in the pass-through's response panel
      // the lines of -30 and -18 dBFS are skipped at each point and the one of -6 dBFS is
      // measured.
      if (covered) continue;
      // The whole height of the panel is searched, so a line drawn at a wrong row is found and
      // reported there. If the colour is missing, middleOf gives NaN, which fails the comparison
      // too.
      EXPECT_NEAR(png.middleOf(pictures::kSeriesColours[i], static_cast<int>(x), panel.area.top,
                               panel.area.bottom()),
                  y, 1.0)
          << "line " << i << " at " << lines[i][p].x;
    }
}

// The table's points as lines: consecutive rows of one frequency (static)
// or of one level (response).
std::vector<std::vector<pictures::Point>> linesOf(const Table& table, const std::string& by,
                                                  const std::string& x, const std::string& y) {
  std::vector<std::vector<pictures::Point>> lines;
  for (size_t r = 0; r < table.rows.size(); ++r) {
    // A new line starts wherever the key differs from the row above, so the table must be grouped
    // by it: 63 static rows in three runs of 21 give three lines. The test for row 0 comes first
    // because there is no row before it.
    if (r == 0 || table.value(r, by) != table.value(r - 1, by)) lines.emplace_back();
    lines.back().push_back({table.value(r, x), table.value(r, y)});
  }
  return lines;
}

TEST(MeasureTest, TablesAndLinesFollowTheFixture) {
  const struct {
    const PictureFixture& fixture;
    std::vector<std::string> size;
    pictures::Size expected;
  } cases[] = {
      {kPictureFixtures[0], {}, pictures::kCurvesSize},
      {kPictureFixtures[1], {"--size", "900x500"}, {900, 500}},
      {kPictureFixtures[2], {"--size", "1000x600"}, {1000, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture.name);
    ScratchFolder dir;
    std::vector<std::string> args{
        "measure", "--plugin", fixturePath(c.fixture.file).string(), "-o", (dir / "c.png").string(),
        "--quiet"};
    args.insert(args.end(), c.size.begin(), c.size.end());
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The order counts as well as the names: '-' sorts before '.', which puts the tables ahead of
    // the picture. A stray file left by the tool fails here.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"c-response.csv", "c-static.csv", "c.png"}));

    const Table staticCurve(dir / "c-static.csv"), response(dir / "c-response.csv");
    const std::vector<std::string> columns{"frequency_hz", "input_dbfs", "input_rms_dbfs",
                                           "output_rms_dbfs", "gain_db"};
    EXPECT_EQ(staticCurve.columns, columns);
    EXPECT_EQ(response.columns, columns);
    // 100 Hz, 1 kHz and 10 kHz from -60 to 0 dBFS by 3 dB; -30, -18 and -6
    // dBFS from 20 Hz by sixths of an octave, the last below 20 kHz.
    ASSERT_EQ(staticCurve.rows.size(), 3u * 21u);
    // Sixths of an octave from 20 Hz give 60 points: step 59 lies at about 18246 Hz, and step 60
    // would be 20480 Hz, past the limit. The counts are asserted because fixed rows up to 179 are
    // read next.
    ASSERT_EQ(response.rows.size(), 3u * 60u);
    EXPECT_EQ(staticCurve.value(0, "input_dbfs"), -60.0);
    EXPECT_EQ(staticCurve.value(62, "input_dbfs"), 0.0);
    EXPECT_EQ(staticCurve.value(62, "frequency_hz"), 10000.0);
    EXPECT_NEAR(response.value(59, "frequency_hz"), 20 * std::exp2(59.0 / 6), 0.001);
    EXPECT_EQ(response.value(179, "input_dbfs"), -6.0);
    for (const Table* table : {&staticCurve, &response})
      for (size_t r = 0; r < table->rows.size(); ++r) {
        const double level = table->value(r, "input_dbfs"),
                     frequency = table->value(r, "frequency_hz");
        // The expectation starts from the nominal level, not from the measured input column, so an
        // error in the tool's own input measurement cannot cancel out.
        const double out = expectedOutput(c.fixture, level, frequency);
        EXPECT_NEAR(table->value(r, "input_rms_dbfs"), level, 0.05)
            << frequency << " Hz at " << level;
        EXPECT_NEAR(table->value(r, "output_rms_dbfs"), out, 0.05)
            << frequency << " Hz at " << level;
        // Gain is held against the same row's two levels, not against the model, so their 0.05 dB
        // allowance does not enter and the tolerance can be far tighter.
        EXPECT_NEAR(table->value(r, "gain_db"),
                    table->value(r, "output_rms_dbfs") - table->value(r, "input_rms_dbfs"), 1e-3);
      }

    const Png png(dir / "c.png");
    ASSERT_TRUE(png.decoded());
    EXPECT_EQ(png.width(), c.expected.width);
    EXPECT_EQ(png.height(), c.expected.height);
    // The axes are worked out anew from the size asked for and the values in the CSV files, which
    // ties the picture to its tables: a line that disagrees with its table misses its row.
    const pictures::CurvesLayout layout = pictures::curvesLayout(
        c.expected, staticCurve.values("output_rms_dbfs"), response.values("gain_db"));
    expectLines(png, layout.staticCurve,
                linesOf(staticCurve, "frequency_hz", "input_rms_dbfs", "output_rms_dbfs"));
    expectLines(png, layout.response, linesOf(response, "input_dbfs", "frequency_hz", "gain_db"));
  }
}

TEST(MeasureTest, OurEffectMeasuresTheSameOnEveryRun) {
  ScratchFolder dir;
  auto measure = [&](const std::string& name, const std::string& jobs) {
    const ToolRun run = runTool({"measure", "-o", (dir / (name + ".png")).string(), "--level-step",
                                 "20", "--octave-fraction", "1", "--jobs", jobs, "--quiet"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
  };
  measure("one", "1");
  measure("three", "3");
  for (const char* table : {"-static.csv", "-response.csv"}) {
    const std::vector<uint8_t> one = fileBytes(dir / (std::string("one") + table));
    // Two empty tables would compare equal, so the first must have real content before the byte
    // comparison means anything.
    EXPECT_GT(one.size(), 100u);
    EXPECT_EQ(one, fileBytes(dir / (std::string("three") + table))) << table;
  }
  // -60 to 0 dBFS by 20 dB, and octaves from 20 Hz.
  EXPECT_EQ(Table(dir / "one-static.csv").rows.size(), 3u * 4u);
  // Octaves from 20 Hz end at 20 * 2^9 = 10240 Hz, as the next would be 20480 Hz; that makes ten
  // points for each of three levels.
  EXPECT_EQ(Table(dir / "one-response.csv").rows.size(), 3u * 10u);
}

TEST(MeasureTest, FailuresNameTheirCauseAndWriteNothing) {
  const struct {
    const char* name;
    std::vector<std::string> args;  // after "measure"; "@" stands for the scratch folder
    int exitCode;
    std::string message;
  } cases[] = {
      {"a plug-in that does not load",
       {"--plugin", "@/broken.so", "-o", "@/c.png"},
       1,
       "@/broken.so"},
      {"a folder that is not there",
       {"--plugin", "@/pass.so", "-o", "@/none/c.png"},
       1,
       "@/none/c.png"},
      {"a table's name taken by a folder",
       {"--plugin", "@/pass.so", "-o", "@/folder.png"},
       1,
       "@/folder-static.csv"},
      {"standard output", {"--plugin", "@/pass.so", "-o", "-"}, 2, "not to standard output"},
      {"a rate too low", {"--plugin", "@/pass.so", "-o", "@/c.png", "--rate", "100"}, 2, "--rate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    // The folder is filled before expectRefusal lists it, so these files count as already there.
    // The working copy of the pass-through lets the later cases get past loading and fail for
    // their own reason.
    std::filesystem::copy_file(fixturePath(kPictureFixtures[0].file), dir / "pass.so");
    writeFile(dir / "broken.so", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'u', 'l', 'e'});
    // Takes the name that the static table of folder.png would need; the other cases write to
    // other names and are not affected by it.
    std::filesystem::create_directory(dir / "folder-static.csv");
    std::vector<std::string> args{"measure", "--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expectRefusal(dir, args, c.exitCode, c.message);
  }
}

}  // namespace
}  // namespace tarnwick::testing
