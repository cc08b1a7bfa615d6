#include "analysis/loudness_targets.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "analysis/loudness_text.h"
#include "platform/decimal_text.h"

namespace tarnwick::analysis {

namespace {

// Shown figures are decimals held in binary; a deviation within this of the
// limit is at the limit.
constexpr double kLimitMargin = 1e-9;

// A value the user gave, as short as it is exact enough.
std::string given(double value) { return platform::generalText(value); }

// Why a stream's figures are no numbers.
std::string notFinite(const LoudnessFigures& figures) {
  return std::to_string(figures.nonFiniteSamples) +
         (figures.nonFiniteSamples == 1 ? " sample" : " samples") + " not finite";
}

void requireFinite(double value, const char* what) {
  if (!std::isfinite(value))
    throw std::invalid_argument(std::string(what) + " is not a finite number");
}

TargetCheck integratedCheck(const LoudnessFigures& figures, double target, double tolerance) {
  TargetCheck check{
      TargetKind::IntegratedLoudness, Verdict::NotMeasured, std::nullopt, target, tolerance, ""};
  const std::string aim = "the target " + given(target) + " LUFS";
  if (figures.nonFiniteSamples > 0) {
    // Whatever the rest holds, and where loudness is not measured too: the
    // loudness of such a stream is no number (the meter's peaks say which).
    check.verdict = Verdict::Missed;
    check.measured = figures.integratedLufs ? *figures.integratedLufs : figures.samplePeakDbfs;
    check.reason = notFinite(figures) + ", so the output misses " + aim;
    return check;
  }
  if (!figures.loudnessMeasured || !figures.integratedLufs) {
    check.reason = integratedText(figures) + ", so " + aim + " is not checked";
    return check;
  }
  const double shown = shownFigure(*figures.integratedLufs);
  check.measured = shown;
  const std::string integrated = "integrated " + integratedText(figures);
  if (std::isinf(shown)) {
    check.verdict = Verdict::Missed;
    check.reason = integrated + " (nothing above the absolute gate) misses " + aim;
    return check;
  }
  const double deviation = shown - target;
  if (std::fabs(deviation) <= tolerance + kLimitMargin) {
    check.verdict = Verdict::Met;
    check.reason = integrated + " is within " + given(tolerance) + " LU of " + aim;
  } else {
    check.verdict = Verdict::Missed;
    check.reason = integrated + " is " + figureText(std::fabs(deviation)) + " LU " +
                   (deviation < 0 ? "below " : "above ") + aim + " (tolerance " + given(tolerance) +
                   " LU)";
  }
  return check;
}

TargetCheck truePeakCheck(const LoudnessFigures& figures, double maximum) {
  const double shown = shownFigure(figures.truePeakDbtp);
  TargetCheck check{TargetKind::TruePeak, Verdict::Met, shown, maximum, 0.0, ""};
  const std::string truePeak = "true peak " + figureText(shown) + " dBTP";
  const std::string limit = "the maximum " + given(maximum) + " dBTP";
  if (figures.nonFiniteSamples > 0) {
    check.verdict = Verdict::Missed;
    check.reason = notFinite(figures) + ", so the output misses " + limit;
  } else if (shown <= maximum + kLimitMargin) {
    check.reason = truePeak + " is within " + limit;
  } else {
    check.verdict = Verdict::Missed;
    const std::string by = std::isinf(shown) ? "" : figureText(shown - maximum) + " dB ";
    check.reason = truePeak + " is " + by + "above " + limit;
  }
  return check;
}

}  // namespace

std::vector<TargetCheck> checkTargets(const LoudnessFigures& figures,
                                      const LoudnessTargets& targets) {
  std::vector<TargetCheck> checks;
  if (targets.integratedLufs) {
    requireFinite(*targets.integratedLufs, "the loudness target");
    requireFinite(targets.toleranceLu, "the loudness tolerance");
    if (targets.toleranceLu < 0) throw std::invalid_argument("the loudness tolerance is negative");
    checks.push_back(integratedCheck(figures, *targets.integratedLufs, targets.toleranceLu));
  }
  if (targets.maxTruePeakDbtp) {
    requireFinite(*targets.maxTruePeakDbtp, "the true-peak maximum");
    checks.push_back(truePeakCheck(figures, *targets.maxTruePeakDbtp));
  }
  return checks;
}

const char* kindName(TargetKind kind) {
  return kind == TargetKind::IntegratedLoudness ? "integrated_lufs" : "max_true_peak";
}

const char* verdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Met:
      return "met";
    case Verdict::Missed:
      return "missed";
    case Verdict::NotMeasured:
      return "not_measured";
  }
  return "";
}

}  // namespace tarnwick::analysis
