#include "render/summary.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "analysis/loudness_text.h"

namespace tarnwick::render {

namespace {

std::string decibels(double linear) {
  if (std::isnan(linear)) return "nan";
  if (linear <= 0.0) return "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", 20.0 * std::log10(linear));
  return text;
}

std::string levels(const std::vector<ChannelLevel>& channels) {
  std::string peak, rms;
  for (size_t c = 0; c < channels.size(); ++c) {
    const char* sep = c == 0 ? "" : "/";
    peak += sep + decibels(channels[c].peak);
    rms += sep + decibels(channels[c].rms);
  }
  return "peak " + peak + " dBFS, RMS " + rms + " dBFS";
}

}  // namespace

std::string summaryLine(const FileResult& result) {
  const double audioSeconds = result.sampleRate > 0 ? double(result.frames) / result.sampleRate : 0.0;
  auto factor = [&](double wall) {
    char text[32];
    if (wall > 0.0) std::snprintf(text, sizeof text, "%.1fx", audioSeconds / wall);
    else std::snprintf(text, sizeof text, "-");
    return std::string(text);
  };
  char head[64];
  std::snprintf(head, sizeof head, ": %.2f s at %d Hz, ", audioSeconds, result.sampleRate);
  char tail[96];
  std::snprintf(tail, sizeof tail, "; %.3f s, ", result.seconds);
  return result.output + head + files::describeFormat(result.outputFormat) + "; in " +
         levels(result.inputLevels) + "; out " + levels(result.outputLevels) + tail + factor(result.seconds) +
         " realtime (processing alone " + factor(result.processingSeconds) + ")";
}

std::string summaryDetails(const FileResult& result) {
  std::string text;
  if (result.inputLoudness) text += "  loudness in:  " + analysis::loudnessSummary(*result.inputLoudness) + "\n";
  if (result.outputLoudness) text += "  loudness out: " + analysis::loudnessSummary(*result.outputLoudness) + "\n";
  for (const analysis::TargetCheck& check : result.targetChecks) {
    const char* verdict = check.verdict == analysis::Verdict::Met      ? "target met: "
                          : check.verdict == analysis::Verdict::Missed ? "TARGET MISSED: "
                                                                       : "target not checked: ";
    text += std::string("  ") + verdict + check.reason + "\n";
  }
  return text;
}

}  // namespace tarnwick::render
