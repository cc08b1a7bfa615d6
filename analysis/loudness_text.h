#pragma once
// The loudness figures of a render's summary line, and each figure as text the
// way the summary and the targets' reasons show them.

#include <string>

#include "analysis/loudness_meter.h"

namespace tarnwick::analysis {

// A figure as shown: rounded to 0.1, never "-0.0"; infinities as "-inf"
// and "inf".
double shownFigure(double value);
std::string figureText(double value);

// The integrated loudness, e.g. "-14.2 LUFS", or why there is none:
// "loudness measured on Linux only", "integrated not measured (under 0.4 s)".
std::string integratedText(const LoudnessFigures& figures);

// E.g. "-14.2 LUFS, LRA 5.1 LU, peak -1.0 dBFS, true peak -0.6 dBTP"; in a
// build that measures no loudness "loudness measured on Linux only, peak
// -1.0 dBFS, true peak -0.6 dBTP". A figure the stream was too short for
// says so ("integrated not measured (under 0.4 s)", "LRA not measured
// (under 3 s)"), and samples that were not finite numbers are counted at the
// end.
std::string loudnessSummary(const LoudnessFigures& figures);

}  // namespace tarnwick::analysis
