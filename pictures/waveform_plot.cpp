#include "pictures/waveform_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "analysis/decibels.h"
#include "files/audio_file.h"
#include "pictures/output_set.h"
#include "pictures/table_text.h"
#include "platform/decimal_text.h"

namespace tarnwick::pictures {

namespace {

// The margins about the panels: the title and the legend above, the tick
// labels and axis titles below and to the left.
constexpr int kLeft = 84, kRight = 24, kTop = 74, kBottom = 58, kGap = 20;
constexpr Colour kInputColour{185, 185, 185};
constexpr Colour kOutputColour = kSeriesColours[0];
constexpr Colour kGainColour = kSeriesColours[3];

constexpr double kLegendSize = 12;
constexpr int64_t kReadChunk = 65536;

}  // namespace

double PlotData::peak() const {
  double peak = 0;
  for (const PlotColumn& c : columns)
    for (int f = 0; f < 2; ++f)
      for (int ch = 0; ch < channels; ++ch)
        for (double v : {c.low[f][ch], c.high[f][ch]})
          if (std::isfinite(v)) peak = std::max(peak, std::fabs(v));
  return peak;
}

std::vector<double> PlotData::gains() const {
  std::vector<double> gains;
  for (const PlotColumn& c : columns) gains.push_back(c.gain);
  return gains;
}

Recording readRecording(const std::string& path) {
  std::string error;
  std::unique_ptr<files::AudioReader> reader = files::openAudio(path, error);
  if (!reader) throw std::runtime_error("cannot read " + path + ": " + error);
  const int channels = reader->channels();
  if (channels < 1 || channels > 2)
    throw std::runtime_error(path + " has " + std::to_string(channels) +
                             " channels; plot takes mono and stereo files");
  Recording r;
  r.sampleRate = reader->sampleRate();
  r.channels.resize(static_cast<size_t>(channels));
  std::vector<double> chunk(static_cast<size_t>(kReadChunk * channels));
  for (int64_t got; (got = reader->read(chunk.data(), kReadChunk)) > 0;)
    for (size_t c = 0; c < r.channels.size(); ++c)
      for (int64_t i = 0; i < got; ++i)
        r.channels[c].push_back(static_cast<float>(chunk[static_cast<size_t>(i * channels) + c]));
  const int64_t read = r.frames();
  std::string reason = reader->readError();
  if (reason.empty() && reader->announcedFrames() > read && !reader->headerOverstatesLength())
    reason = "the file ends early";
  if (!reason.empty())
    throw std::runtime_error("cannot read " + path + ": " + reason + " after " +
                             std::to_string(read) + " frames");
  return r;
}

PlotData plotData(const Recording& in, const Recording& out, int64_t frames, int columns) {
  PlotData data;
  data.sampleRate = in.sampleRate;
  data.frames = frames;
  data.channels = static_cast<int>(std::max(in.channels.size(), out.channels.size()));
  const Recording* files[2] = {&in, &out};
  // A mono file's one channel stands for both of a stereo plot's.
  auto samples = [&](int file, int channel) -> const std::vector<float>& {
    const auto& chs = files[file]->channels;
    return chs[std::min<size_t>(static_cast<size_t>(channel), chs.size() - 1)];
  };
  const int64_t window = std::max<int64_t>(1, std::llround(kGainWindowSeconds * in.sampleRate));
  for (int i = 0; i < columns; ++i) {
    PlotColumn column;
    const int64_t first = i * frames / columns;
    const int64_t end = std::max((i + 1) * frames / columns, first + 1);
    column.seconds =
        tablePrecision((i + 0.5) * double(frames) / columns / in.sampleRate, kSampleDecimals);
    const int64_t middle = std::llround((i + 0.5) * double(frames) / columns);
    const int64_t from = std::max<int64_t>(0, middle - window / 2);
    const int64_t to = std::min(frames, middle - window / 2 + window);
    double energy[2] = {0, 0};
    for (int f = 0; f < 2; ++f) {
      for (int ch = 0; ch < data.channels; ++ch) {
        const std::vector<float>& s = samples(f, ch);
        const auto [low, high] = std::minmax_element(s.begin() + first, s.begin() + end);
        column.low[f][ch] = tablePrecision(*low, kSampleDecimals);
        column.high[f][ch] = tablePrecision(*high, kSampleDecimals);
        for (int64_t n = from; n < to; ++n)
          energy[f] += double(s[static_cast<size_t>(n)]) * s[static_cast<size_t>(n)];
      }
    }
    const double count = double(std::max<int64_t>(1, to - from)) * data.channels;
    column.inLevel = tablePrecision(analysis::rmsDbfs(energy[0] / count), kLevelDecimals);
    column.outLevel = tablePrecision(analysis::rmsDbfs(energy[1] / count), kLevelDecimals);
    column.gain = column.inLevel >= kSilenceDbfs && column.outLevel >= kSilenceDbfs
                      ? tablePrecision(column.outLevel - column.inLevel, kLevelDecimals)
                      : NAN;
    data.columns.push_back(column);
  }
  return data;
}

int plotColumns(Size size) { return size.width - kLeft - kRight; }

PlotLayout plotLayout(Size size, int channels, double seconds, double peak,
                      const std::vector<double>& gains) {
  PlotLayout layout;
  const int width = plotColumns(size);
  const int panelHeight = (size.height - kTop - kBottom - kGap * channels) / (channels + 1);
  const double amplitude = std::max(1.0, std::ceil(peak * 2) / 2);
  for (int c = 0; c < channels; ++c) {
    Panel panel;
    panel.x = Axis(0, seconds);
    panel.y = Axis(-amplitude, amplitude);
    panel.place(Rect{double(kLeft), double(kTop + c * (panelHeight + kGap)), double(width),
                     double(panelHeight)});
    layout.channels.push_back(panel);
  }
  const int gainTop = kTop + channels * (panelHeight + kGap);
  layout.gain.x = Axis(0, seconds);
  layout.gain.y = roundAxis(gains, 12.0, -6.0, 6.0);
  layout.gain.place(
      Rect{double(kLeft), double(gainTop), double(width), double(size.height - kBottom - gainTop)});
  return layout;
}

std::vector<uint8_t> drawPlot(const PlotData& data, Size size, const std::string& inName,
                              const std::string& outName) {
  const PlotLayout layout =
      plotLayout(size, data.channels, data.seconds(), data.peak(), data.gains());
  Canvas canvas(size);
  const std::string title = "Waveforms and gain change: " + platform::fixedText(data.seconds(), 2) +
                            " s at " + std::to_string(data.sampleRate) + " Hz, " +
                            (data.channels == 2 ? "stereo" : "mono");
  canvas.text(title, size.width / 2.0, 14, 15, true, true);
  // The file names share what room the rest of the legend leaves.
  std::vector<Canvas::LegendEntry> legend{{kInputColour, true, "IN  "},
                                          {kOutputColour, true, "OUT  "},
                                          {kGainColour, false, "gain change, OUT \u2212 IN"}};
  const double nameRoom =
      std::max(60.0, (plotColumns(size) - canvas.legendWidth(legend, kLegendSize)) / 2);
  legend[0].words += fitted(canvas, inName, nameRoom, kLegendSize);
  legend[1].words += fitted(canvas, outName, nameRoom, kLegendSize);
  canvas.legend(legend, kLeft, 44, kLegendSize);

  const char* names[2] = {data.channels == 2 ? "left" : "amplitude", "right"};
  for (int ch = 0; ch < data.channels; ++ch) {
    const Panel& panel = layout.channels[static_cast<size_t>(ch)];
    canvas.grid(panel, false, "", names[ch]);
    for (size_t i = 0; i < data.columns.size(); ++i) {
      const PlotColumn& c = data.columns[i];
      const int x = static_cast<int>(panel.area.left) + static_cast<int>(i);
      canvas.column(panel, x, c.low[0][ch], c.high[0][ch], kInputColour);
      canvas.column(panel, x, c.low[1][ch], c.high[1][ch], kOutputColour);
    }
  }
  canvas.grid(layout.gain, true, "time (s)", "gain (dB)");
  std::vector<Point> gain;
  for (const PlotColumn& c : data.columns) gain.push_back({c.seconds, c.gain});
  canvas.line(layout.gain, gain, kGainColour, 2.0);
  return canvas.png();
}

std::string plotTable(const PlotData& data) {
  const char* const stereo[2] = {"left_", "right_"};
  std::string text = "time_s";
  for (const char* file : {"in_", "out_"})
    for (int ch = 0; ch < data.channels; ++ch)
      for (const char* end : {"min", "max"})
        text += std::string(",") + file + (data.channels == 2 ? stereo[ch] : "") + end;
  text += ",in_level_dbfs,out_level_dbfs,gain_db\n";
  for (const PlotColumn& c : data.columns) {
    text += tableNumber(c.seconds, kSampleDecimals);
    for (int f = 0; f < 2; ++f)
      for (int ch = 0; ch < data.channels; ++ch)
        text += "," + tableNumber(c.low[f][ch], kSampleDecimals) + "," +
                tableNumber(c.high[f][ch], kSampleDecimals);
    text += "," + tableNumber(c.inLevel, kLevelDecimals) + "," +
            tableNumber(c.outLevel, kLevelDecimals) + "," + tableNumber(c.gain, kLevelDecimals) +
            "\n";
  }
  return text;
}

PlotOutcome makePlot(const PlotRequest& request) {
  PlotOutcome outcome;
  outcome.table = besidePicture(request.picture, ".csv");
  OutputSet outputs({request.picture, outcome.table}, {request.in, request.out});
  const Recording in = readRecording(request.in), out = readRecording(request.out);
  if (in.sampleRate != out.sampleRate)
    throw std::runtime_error(request.in + " is at " + std::to_string(in.sampleRate) + " Hz and " +
                             request.out + " at " + std::to_string(out.sampleRate) +
                             " Hz; plot compares files of one rate");
  const int64_t frames = std::min(in.frames(), out.frames());
  if (frames == 0)
    throw std::runtime_error((in.frames() == 0 ? request.in : request.out) + " holds no audio");
  if (in.frames() != out.frames())
    outcome.lengthMismatch = request.in + " has " + std::to_string(in.frames()) + " frames and " +
                             request.out + " " + std::to_string(out.frames()) +
                             "; the plot shows the " + std::to_string(frames) + " they share";
  const PlotData data = plotData(in, out, frames, plotColumns(request.size));
  const std::string table = plotTable(data);
  outputs.write(0, drawPlot(data, request.size, request.in, request.out));
  outputs.write(1, std::vector<uint8_t>(table.begin(), table.end()));
  outputs.commit();
  return outcome;
}

}  // namespace tarnwick::pictures
