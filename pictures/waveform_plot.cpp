#include "pictures/waveform_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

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

ColumnGatherer::ColumnGatherer(int32_t sampleRate, int64_t frames, int columns, int channels,
                               int plotChannels)
    : frames_(frames), channels_(channels), plotChannels_(plotChannels) {
  const int64_t window = std::max<int64_t>(1, std::llround(kGainWindowSeconds * sampleRate));
  for (int i = 0; i < columns; ++i) {
    Span s;
    s.first = i * frames / columns;
    s.end = std::max((i + 1) * frames / columns, s.first + 1);
    const int64_t middle = std::llround((i + 0.5) * double(frames) / columns);
    s.from = std::max<int64_t>(0, middle - window / 2);
    s.to = std::min(frames, middle - window / 2 + window);
    spans_.push_back(s);
  }
  columns_.resize(spans_.size());
  seen_.assign(spans_.size() * 2, 0);
  recentLength_ = std::max<int64_t>(1, std::min(window, frames));
  recent_.assign(static_cast<size_t>(channels),
                 std::vector<float>(static_cast<size_t>(recentLength_)));
  finishWindows();  // the windows that hold no frame
}

void ColumnGatherer::add(const double* interleaved, int64_t count) {
  for (int64_t i = 0; i < count && position_ < frames_; ++i) addFrame(interleaved + i * channels_);
}

void ColumnGatherer::addFrame(const double* frame) {
  const int64_t n = position_++;
  const size_t at = recentAt_;
  if (++recentAt_ == static_cast<size_t>(recentLength_)) recentAt_ = 0;
  while (open_ < spans_.size() && spans_[open_].end <= n) ++open_;
  for (int c = 0; c < channels_; ++c) {
    const float x = static_cast<float>(frame[c]);
    recent_[static_cast<size_t>(c)][at] = x;
    // Every column whose frames hold this one (more than one where there are
    // fewer frames than columns): the first lowest and the last highest, as
    // a scan over the column's frames finds them; nothing for a column with
    // a sample that is not a number, which has no lowest or highest.
    for (size_t i = open_; i < spans_.size() && spans_[i].first <= n; ++i) {
      double& low = columns_[i].low[c];
      double& high = columns_[i].high[c];
      uint8_t& seen = seen_[i * 2 + static_cast<size_t>(c)];
      if (!seen) {
        low = high = x;
        seen = 1;
      } else if (std::isnan(x)) {
        low = high = x;
      } else if (!std::isnan(low)) {
        if (x < low) low = x;
        if (!(x < high)) high = x;
      }
    }
  }
  finishWindows();
}

// A window's mean square is taken as soon as its last frame has come, while
// the recent frames still hold it, summed in the order of the plot's
// channels and then of the frames, whatever the reads' sizes.
void ColumnGatherer::finishWindows() {
  for (; window_ < spans_.size() && spans_[window_].to <= position_; ++window_) {
    const Span& s = spans_[window_];
    double energy = 0;
    // The window's frames lie in recent_ from `start` on, wrapping round at its end.
    const size_t start = static_cast<size_t>(s.from % recentLength_);
    const size_t length = static_cast<size_t>(s.to - s.from);
    const size_t firstPart = std::min(length, static_cast<size_t>(recentLength_) - start);
    for (int ch = 0; ch < plotChannels_; ++ch) {
      const float* r = recent_[static_cast<size_t>(std::min(ch, channels_ - 1))].data();
      for (size_t k = start; k < start + firstPart; ++k) energy += double(r[k]) * r[k];
      for (size_t k = 0; k < length - firstPart; ++k) energy += double(r[k]) * r[k];
    }
    columns_[window_].meanSquare =
        energy / (double(std::max<int64_t>(1, s.to - s.from)) * plotChannels_);
  }
}

PlotData plotData(int32_t sampleRate, int64_t frames, int plotChannels, const ColumnGatherer& in,
                  const ColumnGatherer& out) {
  PlotData data;
  data.sampleRate = sampleRate;
  data.frames = frames;
  data.channels = plotChannels;
  const ColumnGatherer* files[2] = {&in, &out};
  const size_t columns = in.columns().size();
  for (size_t i = 0; i < columns; ++i) {
    PlotColumn column;
    column.seconds = tablePrecision(
        (double(i) + 0.5) * double(frames) / double(columns) / sampleRate, kSampleDecimals);
    double meanSquare[2];
    for (int f = 0; f < 2; ++f) {
      const ColumnGatherer::Column& c = files[f]->columns()[i];
      meanSquare[f] = c.meanSquare;
      const int last = files[f]->channels() - 1;
      for (int ch = 0; ch < plotChannels; ++ch) {
        column.low[f][ch] = tablePrecision(c.low[std::min(ch, last)], kSampleDecimals);
        column.high[f][ch] = tablePrecision(c.high[std::min(ch, last)], kSampleDecimals);
      }
    }
    column.inLevel = tablePrecision(analysis::rmsDbfs(meanSquare[0]), kLevelDecimals);
    column.outLevel = tablePrecision(analysis::rmsDbfs(meanSquare[1]), kLevelDecimals);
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

namespace {

// A mono or stereo file open for reading; throws std::runtime_error naming path.
std::unique_ptr<files::AudioReader> openRecording(const std::string& path) {
  std::string error;
  std::unique_ptr<files::AudioReader> reader = files::openAudio(path, error);
  if (!reader) throw std::runtime_error("cannot read " + path + ": " + error);
  const int channels = reader->channels();
  if (channels < 1 || channels > 2)
    throw std::runtime_error(path + " has " + std::to_string(channels) +
                             " channels; plot takes mono and stereo files");
  return reader;
}

bool isRegularFile(const std::string& path) {
  std::error_code error;  // a file that cannot be looked at is not read twice
  return std::filesystem::is_regular_file(path, error);
}

// One of the two files. One that is not a regular file (a pipe) cannot be
// read twice, so its samples are kept as it is read, in case the second
// pass is needed: the memory it took before the files were streamed.
struct PlotSource {
  const std::string& path;
  std::unique_ptr<files::AudioReader> reader;
  bool rereadable = isRegularFile(path);
  std::vector<float> kept;  // interleaved, where not rereadable
  int64_t frames = 0;       // as many as were read
  std::unique_ptr<ColumnGatherer> columns;

  explicit PlotSource(const std::string& p) : path(p) {}

  // Reads the file to its end, into the columns if any. Throws
  // std::runtime_error naming the file for one that ends in a read error or
  // earlier than its header says.
  void readThrough() {
    const size_t channels = static_cast<size_t>(reader->channels());
    std::vector<double> chunk(static_cast<size_t>(kReadChunk) * channels);
    for (int64_t got; (got = reader->read(chunk.data(), kReadChunk)) > 0;) {
      if (columns) columns->add(chunk.data(), got);
      if (!rereadable)
        for (size_t i = 0; i < static_cast<size_t>(got) * channels; ++i)
          kept.push_back(static_cast<float>(chunk[i]));
      frames += got;
    }
    std::string reason = reader->readError();
    if (reason.empty() && reader->announcedFrames() > frames && !reader->headerOverstatesLength())
      reason = "the file ends early";
    if (!reason.empty())
      throw std::runtime_error("cannot read " + path + ": " + reason + " after " +
                               std::to_string(frames) + " frames");
  }
  // The columns again, from the start, into columns made afresh.
  void gatherAgain() {
    const size_t channels = static_cast<size_t>(reader->channels());
    std::vector<double> chunk(static_cast<size_t>(kReadChunk) * channels);
    if (!rereadable) {
      // A float's value back as a double is the one the file gave.
      for (size_t at = 0; at < kept.size() && !columns->complete();) {
        const size_t count = std::min(chunk.size(), kept.size() - at);
        std::copy(kept.begin() + at, kept.begin() + at + count, chunk.begin());
        columns->add(chunk.data(), static_cast<int64_t>(count / channels));
        at += count;
      }
      return;
    }
    const int32_t rate = reader->sampleRate();
    reader = openRecording(path);
    for (int64_t got; !columns->complete() && (got = reader->read(chunk.data(), kReadChunk)) > 0;)
      columns->add(chunk.data(), got);
    if (!columns->complete() || reader->sampleRate() != rate ||
        reader->channels() != static_cast<int>(channels))
      throw std::runtime_error("cannot read " + path + ": it changed while it was read");
  }
};

}  // namespace

PlotOutcome makePlot(const PlotRequest& request) {
  PlotOutcome outcome;
  outcome.table = besidePicture(request.picture, ".csv");
  OutputSet outputs({request.picture, outcome.table}, {request.in, request.out});
  // IN is read, and its faults told, before OUT's. The columns are gathered
  // in that one pass over each, for the length both headers tell.
  PlotSource in(request.in), out(request.out);
  in.reader = openRecording(in.path);
  std::exception_ptr outFault;
  try {
    out.reader = openRecording(out.path);
  } catch (const std::runtime_error&) {
    outFault = std::current_exception();
  }
  const int columns = plotColumns(request.size);
  const int plotChannels = std::max(in.reader->channels(), out.reader ? out.reader->channels() : 1);
  const int32_t rate = in.reader->sampleRate();
  const int64_t told = out.reader && in.reader->frames() >= 0 && out.reader->frames() >= 0
                           ? std::min(in.reader->frames(), out.reader->frames())
                           : -1;
  auto gatherer = [&](const PlotSource& source, int64_t frames) {
    return std::make_unique<ColumnGatherer>(rate, frames, columns, source.reader->channels(),
                                            plotChannels);
  };
  if (told > 0) in.columns = gatherer(in, told);
  in.readThrough();
  if (outFault) std::rethrow_exception(outFault);
  if (told > 0) out.columns = gatherer(out, told);
  out.readThrough();
  if (in.reader->sampleRate() != out.reader->sampleRate())
    throw std::runtime_error(request.in + " is at " + std::to_string(in.reader->sampleRate()) +
                             " Hz and " + request.out + " at " +
                             std::to_string(out.reader->sampleRate()) +
                             " Hz; plot compares files of one rate");
  const int64_t frames = std::min(in.frames, out.frames);
  if (frames == 0)
    throw std::runtime_error((in.frames == 0 ? request.in : request.out) + " holds no audio");
  if (in.frames != out.frames)
    outcome.lengthMismatch = request.in + " has " + std::to_string(in.frames) + " frames and " +
                             request.out + " " + std::to_string(out.frames) +
                             "; the plot shows the " + std::to_string(frames) + " they share";
  // A length the headers did not tell, or told wrong: a second pass, now that it is known.
  if (frames != told)
    for (PlotSource* source : {&in, &out}) {
      source->columns = gatherer(*source, frames);
      source->gatherAgain();
    }
  const PlotData data = plotData(rate, frames, plotChannels, *in.columns, *out.columns);
  const std::string table = plotTable(data);
  outputs.write(0, drawPlot(data, request.size, request.in, request.out));
  outputs.write(1, std::vector<uint8_t>(table.begin(), table.end()));
  outputs.commit();
  return outcome;
}

}  // namespace tarnwick::pictures
