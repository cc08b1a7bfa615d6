#pragma once
// Whether a file's figures meet the loudness targets a render was given
// (--target-lufs, --max-true-peak), and if not why, as text for the summary
// and as fields for a machine-readable report.
//
// Figures are compared as the summary shows them, rounded to 0.1 LU or dB,
// so that a verdict never contradicts the numbers printed beside it.

#include <optional>
#include <string>
#include <vector>

#include "analysis/loudness_meter.h"

namespace tarnwick::analysis {

// How far the integrated loudness may lie from its target either way unless
// told otherwise: EBU R 128's tolerance for live programmes, and a common
// delivery tolerance.
inline constexpr double kDefaultLoudnessToleranceLu = 1.0;

struct LoudnessTargets {
  std::optional<double> integratedLufs;  // the target, LUFS
  double toleranceLu = kDefaultLoudnessToleranceLu;
  std::optional<double> maxTruePeakDbtp;
};

enum class TargetKind { IntegratedLoudness, TruePeak };
enum class Verdict { Met, Missed, NotMeasured };

struct TargetCheck {
  TargetKind kind = TargetKind::IntegratedLoudness;
  Verdict verdict = Verdict::Met;
  // The figure compared (as shown, LUFS or dBTP); absent when not measured.
  std::optional<double> measured;
  double limit = 0.0;      // the target or the maximum
  double tolerance = 0.0;  // LU either way of the target; 0 for the maximum
  // One clause for the summary, e.g. "integrated -16.3 LUFS is 2.3 LU below
  // the target -14 LUFS (tolerance 1 LU)".
  std::string reason;
};

// One check for each target given, in the order above. Throws
// std::invalid_argument for a target that is not a finite number or a
// tolerance that is negative or not finite.
std::vector<TargetCheck> checkTargets(const LoudnessFigures& figures,
                                      const LoudnessTargets& targets);

// Names for a machine-readable report: "integrated_lufs", "max_true_peak";
// "met", "missed", "not_measured".
const char* kindName(TargetKind kind);
const char* verdictName(Verdict verdict);

}  // namespace tarnwick::analysis
