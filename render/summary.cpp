/*
 * Puts one file's figures into words: a single line with its length, levels and speeds, and the
 * indented lines of loudness and target verdicts that go under it. Both functions only read the
 * result and build a new string, so either can be called without the other. Optional figures that
 * are absent are left out, while the fixed fields of the single line are printed in any case.
 */
#include "render/summary.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "analysis/decibels.h"
#include "analysis/loudness_text.h"
#include "platform/decimal_text.h"
#include "render/tail.h"

namespace tarnwick::render {

namespace {

// "-inf" for silence; "nan" whatever the sign of a NaN.
std::string decibels(double level) {
  return std::isnan(level) ? "nan" : platform::fixedText(level, 1);
}

// The channels keep their order with "/" between them: two channels at -1 and -3.5 dBFS give "peak
// -1.0/-3.5 dBFS".
std::string levels(const std::vector<ChannelLevel>& channels) {
  std::string peak, rms;
  for (size_t c = 0; c < channels.size(); ++c) {
    const char* sep = c == 0 ? "" : "/";
    peak += sep + decibels(analysis::peakDbfs(channels[c].peak));
    rms += sep + decibels(analysis::rmsDbfs(channels[c].meanSquare));
  }
  return "peak " + peak + " dBFS, RMS " + rms + " dBFS";
}

}  // namespace

std::string summaryLine(const FileResult& result) {
  // A rate of 0 gives 0 seconds here and for the tail below, which keeps the division from
  // yielding infinity or NaN.
  const double audioSeconds =
      result.sampleRate > 0 ? double(result.frames) / result.sampleRate : 0.0;
  // 2 s of audio in 0.5 s of wall time gives "4.0x"; a time of 0 has no ratio and gives "-".
  auto factor = [&](double wall) {
    return wall > 0.0 ? platform::fixedText(audioSeconds / wall, 1) + "x" : std::string("-");
  };
  std::string head = ": " + platform::fixedText(audioSeconds, 2) + " s at " +
                     std::to_string(result.sampleRate) + " Hz, ";
  if (result.tail) {
    const double tailSeconds =
        result.sampleRate > 0 ? double(result.tail->frames) / result.sampleRate : 0.0;
    head += "with a tail of " + platform::fixedText(tailSeconds, 3) + " s (" +
            std::to_string(result.tail->frames) + " frames, " + tailEndWords(result.tail->end) +
            "), ";
  }
  const std::string tail = "; " + platform::fixedText(result.seconds, 3) + " s, ";
  return result.output + head + files::describeFormat(result.outputFormat) + "; in " +
         levels(result.inputLevels) + "; out " + levels(result.outputLevels) + tail +
         factor(result.seconds) + " realtime (processing alone " +
         factor(result.processingSeconds) + ")";
}

std::string summaryDetails(const FileResult& result) {
  std::string text;
  if (result.inputLoudness)
    text += "  loudness in:  " + analysis::loudnessSummary(*result.inputLoudness) + "\n";
  if (result.outputLoudness)
    text += "  loudness out: " + analysis::loudnessSummary(*result.outputLoudness) + "\n";
  if (result.normalization) text += "  " + normalizationText(*result.normalization) + "\n";
  // Any verdict other than Met and Missed takes the last wording, so a new one would read as not
  // checked.
  for (const analysis::TargetCheck& check : result.targetChecks) {
    const char* verdict = check.verdict == analysis::Verdict::Met      ? "target met: "
                          : check.verdict == analysis::Verdict::Missed ? "TARGET MISSED: "
                                                                       : "target not checked: ";
    text += std::string("  ") + verdict + check.reason + "\n";
  }
  return text;
}

}  // namespace tarnwick::render
