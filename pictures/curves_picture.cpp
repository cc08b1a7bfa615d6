#include "pictures/curves_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pictures/output_set.h"
#include "pictures/table_text.h"

namespace tarnwick::pictures {

namespace {

constexpr int kLeft = 84, kMiddle = 100, kRight = 24, kTop = 88, kBottom = 58;
// A static curve's outputs below this stretch its axis no further; lower
// points are drawn at the panel's edge.
constexpr double kLowestShownLevel = -160.0;
// The last line's width and its markers' radius, and how much of each line
// shows beside the next where they coincide, in pixels.
constexpr double kLineWidth = 2.0, kMarkerRadius = 3.0, kCoincidingBorder = 1.5;

// A level axis from low to high on whole multiples of 6 dB, with 6 dB of room.
Axis levelAxis(double low, double high) {
  return Axis(std::floor(low / 6) * 6 - 6, std::ceil(high / 6) * 6 + 6);
}

// The points of one line: a curve's points at one frequency (static) or
// one level (response), as x and y of its panel.
std::vector<Point> linePoints(const std::vector<MeasurePoint>& points, Curve curve, double which) {
  std::vector<Point> line;
  for (const MeasurePoint& p : points) {
    if (p.curve != curve) continue;
    if (curve == Curve::Static && p.frequency == which) line.push_back({p.inputRms, p.outputRms});
    if (curve == Curve::Response && p.level == which) line.push_back({p.frequency, p.gain});
  }
  return line;
}

// Whether two lines lie on one another in the panel: every point of one
// within a pixel or so of the other's.
bool coincide(const Panel& panel, const std::vector<Point>& a, const std::vector<Point>& b) {
  if (a.empty() || a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (!(std::fabs(panel.x.pixel(a[k].x) - panel.x.pixel(b[k].x)) <= kCoincidingBorder &&
          std::fabs(panel.y.pixel(a[k].y) - panel.y.pixel(b[k].y)) <= kCoincidingBorder))
      return false;
  return true;
}

}  // namespace

CurvesLayout curvesLayout(Size size, const std::vector<double>& staticOutputs,
                          const std::vector<double>& responseGains) {
  CurvesLayout layout;
  double low = kLowestLevel, high = kHighestLevel;
  for (double v : staticOutputs) {
    if (!std::isfinite(v)) continue;
    low = std::min(low, std::max(v, kLowestShownLevel));
    high = std::max(high, v);
  }
  const int width = (size.width - kLeft - kMiddle - kRight) / 2;
  const double height = size.height - kTop - kBottom;
  layout.staticCurve.x = levelAxis(kLowestLevel, kHighestLevel);
  layout.staticCurve.y = levelAxis(low, high);
  layout.staticCurve.place(Rect{double(kLeft), double(kTop), double(width), height});
  layout.response.x = Axis(kLowestFrequency, kHighestFrequency, Axis::Scale::Logarithmic);
  layout.response.y = roundAxis(responseGains, 12.0, -6.0, 6.0);
  layout.response.place(Rect{double(kLeft + width + kMiddle), double(kTop), double(width), height});
  return layout;
}

std::vector<uint8_t> drawCurves(const std::vector<MeasurePoint>& points, Size size,
                                const std::string& title) {
  std::vector<double> outputs, gains, frequencies, levels;
  for (const MeasurePoint& p : points) {
    if (p.curve == Curve::Static) {
      outputs.push_back(p.outputRms);
      if (std::find(frequencies.begin(), frequencies.end(), p.frequency) == frequencies.end())
        frequencies.push_back(p.frequency);
    } else {
      gains.push_back(p.gain);
      if (std::find(levels.begin(), levels.end(), p.level) == levels.end())
        levels.push_back(p.level);
    }
  }
  const CurvesLayout layout = curvesLayout(size, outputs, gains);
  Canvas canvas(size);
  canvas.text(fitted(canvas, title, size.width - 40.0, 15, true), size.width / 2.0, 12, 15, true,
              true);

  // Each panel: its heading and its legend above it, the grid, then a line
  // per frequency (static) or level (response), and the unity line under
  // the static curve's.
  auto panel = [&](const Panel& p, const char* heading, Curve curve,
                   const std::vector<double>& keys, std::string (*name)(double), const char* xTitle,
                   const char* yTitle) {
    const bool unity = curve == Curve::Static;
    std::vector<Canvas::LegendEntry> entries;
    for (size_t i = 0; i < keys.size(); ++i)
      entries.push_back({kSeriesColours[i], false, name(keys[i])});
    if (unity) entries.push_back({kReference, false, "unity"});
    canvas.text(heading, p.area.left, 38, 13, false, true);
    canvas.legend(entries, p.area.left, 60, 12);
    canvas.grid(p, true, xTitle, yTitle);
    if (unity)
      canvas.line(p, {{p.x.low(), p.x.low()}, {p.x.high(), p.x.high()}}, kReference, 1.5, true);
    // Lines may coincide (an effect that treats every level alike): a line
    // is drawn wider by a border for each later line that lies on it, so
    // that each shows as a border around the next and the legend's lines can
    // all be seen.
    std::vector<std::vector<Point>> lines;
    for (double key : keys) lines.push_back(linePoints(points, curve, key));
    for (size_t i = 0; i < lines.size(); ++i) {
      double wider = 0;
      for (size_t j = i + 1; j < lines.size(); ++j)
        wider += coincide(p, lines[i], lines[j]) ? 1 : 0;
      canvas.line(p, lines[i], kSeriesColours[i], kLineWidth + kCoincidingBorder * 2 * wider);
      canvas.markers(p, lines[i], kSeriesColours[i], kMarkerRadius + kCoincidingBorder * wider);
    }
  };
  panel(layout.staticCurve, "Static curve", Curve::Static, frequencies, frequencyName,
        "input RMS (dBFS)", "output RMS (dBFS)");
  panel(layout.response, "Magnitude response", Curve::Response, levels, levelName, "frequency (Hz)",
        "gain (dB): output RMS \u2212 input RMS");
  return canvas.png();
}

std::string curvesTable(const std::vector<MeasurePoint>& points, Curve curve) {
  std::string text = "frequency_hz,input_dbfs,input_rms_dbfs,output_rms_dbfs,gain_db\n";
  for (const MeasurePoint& p : points)
    if (p.curve == curve)
      text += tableNumber(p.frequency, kFrequencyDecimals) + "," + tableNumber(p.level, 1) + "," +
              tableNumber(p.inputRms, kLevelDecimals) + "," +
              tableNumber(p.outputRms, kLevelDecimals) + "," + tableNumber(p.gain, kLevelDecimals) +
              "\n";
  return text;
}

CurvesOutcome makeCurves(const CurvesRequest& request,
                         const std::function<void(int64_t done, int64_t total)>& progress) {
  CurvesOutcome outcome;
  outcome.staticTable = besidePicture(request.picture, "-static.csv");
  outcome.responseTable = besidePicture(request.picture, "-response.csv");
  // The plug-in's files are no output of any command (see files::protectFromOutput).
  OutputSet outputs({request.picture, outcome.staticTable, outcome.responseTable}, {});
  std::vector<MeasurePoint> points =
      measurePoints(request.measure.grid, request.measure.sampleRate, outcome.leftOut);
  outcome.points = points.size();
  const int64_t total =
      static_cast<int64_t>(points.size()) * pointFrames(request.measure.sampleRate);
  measure(request.measure, points, [&](int64_t done) { progress(done, total); });

  std::string title =
      request.measure.plugin + " at " + std::to_string(request.measure.sampleRate) + " Hz, ";
  if (request.settings.empty()) title += "default settings";
  for (size_t i = 0; i < request.settings.size(); ++i)
    title += (i ? " " : "") + request.settings[i];
  const std::string staticText = curvesTable(points, Curve::Static),
                    responseText = curvesTable(points, Curve::Response);
  outputs.write(0, drawCurves(points, request.size, title));
  outputs.write(1, std::vector<uint8_t>(staticText.begin(), staticText.end()));
  outputs.write(2, std::vector<uint8_t>(responseText.begin(), responseText.end()));
  outputs.commit();
  return outcome;
}

}  // namespace tarnwick::pictures
