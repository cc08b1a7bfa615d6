#pragma once
// The picture of what an effect did to a file: the input's and the output's
// waveforms over time, one panel per channel with the output drawn over the
// input, and under them the gain change, the output's short-term level
// minus the input's; with the table of the plotted values beside it.

#include <cstdint>
#include <string>
#include <vector>

#include "pictures/chart.h"

namespace tarnwick::pictures {

inline constexpr Size kPlotSize{1200, 800};
inline constexpr Size kPlotSmallest{640, 400};
// The gain change compares levels over windows of this length, one window
// centred on the middle of each pixel column, so the windows step by a
// column's duration (the common length over the plot's width) and overlap
// wherever a column is shorter than a window. At the ends of the files a
// window holds only the part that lies within them.
inline constexpr double kGainWindowSeconds = 0.4;
// A window quieter than this, in either file, has no gain change.
inline constexpr double kSilenceDbfs = -120.0;

// What one pixel column shows: each file's lowest and highest sample per
// channel over the column's frames, and the levels of the window centred on
// the column; each as the table gives it.
struct PlotColumn {
  double seconds = 0;                      // the column's middle
  double low[2][2] = {}, high[2][2] = {};  // [0 IN, 1 OUT][channel]
  double inLevel = 0, outLevel = 0;        // dBFS
  double gain = 0;                         // dB; NaN where either window is silent
};

struct PlotData {
  int32_t sampleRate = 0;
  int64_t frames = 0;  // the length both files have
  int channels = 0;    // 1 or 2; a mono file is shown on both of a stereo plot's channels
  std::vector<PlotColumn> columns;
  double seconds() const { return sampleRate > 0 ? double(frames) / sampleRate : 0; }
  // The largest sample magnitude of either file.
  double peak() const;
  std::vector<double> gains() const;
};

// A file's samples, one array per channel.
struct Recording {
  int32_t sampleRate = 0;
  std::vector<std::vector<float>> channels;
  int64_t frames() const { return channels.empty() ? 0 : static_cast<int64_t>(channels[0].size()); }
};

// Reads a mono or stereo file whole; throws std::runtime_error naming path.
Recording readRecording(const std::string& path);

// The columns of the first `frames` frames of both recordings, which are at
// one rate and hold at least that many.
PlotData plotData(const Recording& in, const Recording& out, int64_t frames, int columns);

// Where the panels lie in a picture of that size, and their axes: time over
// the whole length, the waveforms' amplitude to at least 1 (up to peak), and
// the gain change over the range of gains.
struct PlotLayout {
  std::vector<Panel> channels;  // from the top
  Panel gain;
};
PlotLayout plotLayout(Size size, int channels, double seconds, double peak,
                      const std::vector<double>& gains);
// The pixel columns a picture of that size has: one per pixel of its panels' width.
int plotColumns(Size size);

// The picture, as PNG bytes, naming the files as given.
std::vector<uint8_t> drawPlot(const PlotData& data, Size size, const std::string& inName,
                              const std::string& outName);
// The table, one row per column, with a header naming its columns:
// time_s, the IN and OUT minima and maxima per channel (in_left_min, ...;
// in_min, ... for mono), in_level_dbfs, out_level_dbfs and gain_db (empty
// where the gain change is undefined).
std::string plotTable(const PlotData& data);

struct PlotRequest {
  std::string in, out, picture;
  Size size = kPlotSize;
};
struct PlotOutcome {
  std::string table;  // the table's path
  // Why the lengths differ, when they do; only the common part is plotted.
  std::string lengthMismatch;
};
// Reads both files, draws the picture and writes it with its table beside it
// (besidePicture(picture, ".csv")), both or neither. Throws RequestError, a
// files::FileError or std::runtime_error, each naming the file.
PlotOutcome makePlot(const PlotRequest& request);

}  // namespace tarnwick::pictures
