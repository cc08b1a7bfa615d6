// Lines that lie on one another in measure's picture: each line the legend
// names can still be seen, so that a reader of the picture can tell three
// coinciding curves from one curve alone.
#include <gtest/gtest.h>

#include <cmath>

#include "pictures/curves_picture.h"
#include "tests/pictures/fixture_curves.h"
#include "tests/pictures/picture_checks.h"
#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

// The pass-through fixture's three response lines (gain 0 dB at every level)
// and its three static lines (output = input) coincide.
TEST(CoincidingLinesTest, EveryLineOfAPanelShowsWhereTheyCoincide) {
  ScratchFolder dir;
  const ToolRun run = runTool(
      {"measure", "--plugin", fixturePath(kPictureFixtures[0].file).string(), "-o",
       (dir / "c.png").string(), "--level-step", "20", "--octave-fraction", "1", "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Png png(dir / "c.png");
  ASSERT_TRUE(png.decoded());
  const Table staticCurve(dir / "c-static.csv"), response(dir / "c-response.csv");
  const pictures::CurvesLayout layout = pictures::curvesLayout(
      pictures::kCurvesSize, staticCurve.values("output_rms_dbfs"), response.values("gain_db"));
  // Between two measured points, away from the markers: the row of the line
  // there, and every series' colour near it.
  const struct {
    const pictures::Panel& panel;
    double x0, x1, y;
  } spots[] = {
      {layout.response, 320.0, 640.0, 0.0},
      {layout.response, 2560.0, 5120.0, 0.0},
      {layout.staticCurve, -40.0, -20.0, -30.0},
  };
  for (const auto& spot : spots) {
    const int column =
        static_cast<int>((spot.panel.x.pixel(spot.x0) + spot.panel.x.pixel(spot.x1)) / 2);
    const double row = spot.panel.y.pixel(spot.y);
    for (int series = 0; series < 3; ++series)
      EXPECT_FALSE(
          std::isnan(png.middleOf(pictures::kSeriesColours[series], column, row - 8, row + 8, 30)))
          << "series " << series << " is not to be seen at column " << column;
  }
}

}  // namespace
}  // namespace tarnwick::testing
