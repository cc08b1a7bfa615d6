#pragma once
// The picture of a plug-in's measured curves: the static curve (output RMS
// against input RMS, one line per frequency, with the unity line) beside the
// magnitude response (gain over frequency, one line per level), and a table
// of each curve's points beside it. A line that lies on later ones is drawn
// wider by a border for each, so that lines that coincide all show.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pictures/chart.h"
#include "pictures/measurement.h"

namespace tarnwick::pictures {

inline constexpr Size kCurvesSize{1200, 600};
inline constexpr Size kCurvesSmallest{900, 400};

// Where the two panels lie in a picture of that size, and their axes: the
// static curve's input levels from kLowestLevel to kHighestLevel and its
// outputs over at least the same span, the response's frequencies from
// kLowestFrequency to kHighestFrequency (logarithmic) and its gains.
struct CurvesLayout {
  Panel staticCurve, response;
};
CurvesLayout curvesLayout(Size size, const std::vector<double>& staticOutputs,
                          const std::vector<double>& responseGains);

// The picture as PNG bytes, with title above the panels.
std::vector<uint8_t> drawCurves(const std::vector<MeasurePoint>& points, Size size,
                                const std::string& title);

// The table of one curve's points, in the order measured, under the header
// frequency_hz,input_dbfs,input_rms_dbfs,output_rms_dbfs,gain_db (the sine's
// level, then what was measured).
std::string curvesTable(const std::vector<MeasurePoint>& points, Curve curve);

struct CurvesRequest {
  MeasureRequest measure;
  std::vector<std::string> settings;  // as given, for the title
  std::string picture;
  Size size = kCurvesSize;
};
struct CurvesOutcome {
  std::string staticTable, responseTable;  // their paths
  std::string leftOut;                     // frequencies left out (see measurePoints)
  size_t points = 0;
};
// Measures the plug-in and writes the picture and both tables beside it
// (besidePicture(picture, "-static.csv") and "-response.csv"), all or none.
// progress gets the frames rendered so far and all the points' frames.
// Throws RequestError, files::FileError or std::runtime_error.
CurvesOutcome makeCurves(const CurvesRequest& request,
                         const std::function<void(int64_t done, int64_t total)>& progress);

}  // namespace tarnwick::pictures
