#include "analysis/loudness_text.h"

#include <cmath>
#include <cstdio>

#include "platform/decimal_text.h"

namespace tarnwick::analysis {

double shownFigure(double value) {
  if (!std::isfinite(value)) return value;
  const double rounded = std::round(value * 10.0) / 10.0;
  return rounded == 0.0 ? 0.0 : rounded;  // no "-0.0"
}

std::string figureText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return platform::fixedText(shownFigure(value), 1);
}

std::string integratedText(const LoudnessFigures& figures) {
  if (!figures.loudnessMeasured) return "loudness measured on Linux only";
  if (!figures.integratedLufs) return "integrated not measured (under 0.4 s)";
  return figureText(*figures.integratedLufs) + " LUFS";
}

std::string loudnessSummary(const LoudnessFigures& figures) {
  std::string text = integratedText(figures);
  if (figures.loudnessMeasured) {
    text += figures.loudnessRangeLu ? ", LRA " + figureText(*figures.loudnessRangeLu) + " LU"
                                    : ", LRA not measured (under 3 s)";
  }
  text += ", peak " + figureText(figures.samplePeakDbfs) + " dBFS, true peak " +
          figureText(figures.truePeakDbtp) + " dBTP";
  if (figures.nonFiniteSamples > 0) {
    text += ", " + std::to_string(figures.nonFiniteSamples) +
            (figures.nonFiniteSamples == 1 ? " sample" : " samples") + " not finite";
  }
  return text;
}

}  // namespace tarnwick::analysis
