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

// What one file gives its plot's columns, gathered from its samples as they
// arrive in order and holding no more of them than one gain window, so that
// a file of any length is plotted in little memory: per column each
// channel's lowest and highest sample over the column's frames (NaN for both
// where a sample there is not a number), and the mean square over the
// window centred on the column, of the squares summed channel after channel
// as the plot has them (a mono file's one channel standing for both of a
// stereo plot's).
class ColumnGatherer {
 public:
  struct Column {
    double low[2] = {}, high[2] = {};  // [file channel]
    double meanSquare = 0;
  };
  // The columns of a file's first `frames` frames, at that rate, with
  // `channels` of its own in a plot of `plotChannels`.
  ColumnGatherer(int32_t sampleRate, int64_t frames, int columns, int channels, int plotChannels);
  // The next `count` frames, interleaved; what lies beyond the first `frames` is ignored.
  void add(const double* interleaved, int64_t count);
  // True once all `frames` frames have come.
  bool complete() const { return position_ >= frames_; }
  int channels() const { return channels_; }
  const std::vector<Column>& columns() const { return columns_; }

 private:
  struct Span {
    int64_t first, end;  // the column's frames
    int64_t from, to;    // its gain window's
  };
  void addFrame(const double* frame);
  void finishWindows();
  int64_t frames_, position_ = 0;
  int channels_, plotChannels_;
  std::vector<Span> spans_;
  std::vector<Column> columns_;
  std::vector<uint8_t> seen_;  // [column * 2 + channel]: whether a sample of it has come
  size_t open_ = 0;            // the first column whose frames have not all come
  size_t window_ = 0;          // the first column whose window's mean square is still to come
  // The last frames, as many as a window holds, one array per channel.
  std::vector<std::vector<float>> recent_;
  int64_t recentLength_;
  size_t recentAt_ = 0;  // where the next frame goes in recent_
};

// The plot of the first `frames` frames of two files at one rate, from their columns.
PlotData plotData(int32_t sampleRate, int64_t frames, int plotChannels, const ColumnGatherer& in,
                  const ColumnGatherer& out);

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
// Reads both files, in a pass each (two where a file's header does not tell
// its length, or tells it wrong), draws the picture and writes it with its
// table beside it (besidePicture(picture, ".csv")), both or neither. Throws RequestError, a
// files::FileError or std::runtime_error, each naming the file.
PlotOutcome makePlot(const PlotRequest& request);

}  // namespace tarnwick::pictures
