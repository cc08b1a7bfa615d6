// The targets' verdicts and reasons, and figures as the summary shows them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "analysis/loudness_targets.h"
#include "analysis/loudness_text.h"

namespace tarnwick::analysis {
namespace {

// The figures of a stream with samples that are not finite, as the meter
// gives them, where loudness is measured or not.
LoudnessFigures notFinite(bool loudness) {
  LoudnessFigures f;
  f.loudnessMeasured = loudness;
  // Without loudness the integrated figure is left unset, so a check has only the count of
  // non-finite samples and the NaN peaks to go by.
  if (loudness) f.integratedLufs = NAN;
  f.samplePeakDbfs = f.truePeakDbtp = NAN;
  f.nonFiniteSamples = 2;
  return f;
}

// Passing std::nullopt stands for a stream too short to have an integrated figure. The sample peak
// sits 0.5 dB under the true peak, so a check that read the wrong one would show: a true peak of
// -0.94 would come with -1.44 and pass a maximum of -1.
LoudnessFigures measured(std::optional<double> integrated, double truePeak) {
  LoudnessFigures f;
  f.loudnessMeasured = true;
  f.integratedLufs = integrated;
  f.loudnessRangeLu = 3.0;
  f.samplePeakDbfs = truePeak - 0.5;
  f.truePeakDbtp = truePeak;
  return f;
}

// -14.25 is exact in binary and so a real tie: it must go away from zero to -14.3, where rounding
// half to even would give -14.2. -0.04 rounds to zero and must lose its minus sign.
TEST(LoudnessTextTest, ShowsFiguresToATenth) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{-14.24, "-14.2"}, {-14.25, "-14.3"},   {-0.04, "0.0"},    {0.0, "0.0"},
               {2.0, "2.0"},      {-INFINITY, "-inf"}, {INFINITY, "inf"}, {NAN, "nan"}};
  for (const auto& c : cases) EXPECT_EQ(figureText(c.value), c.text) << c.value;
}

TEST(LoudnessTargetsTest, TellsWhichTargetIsMissedAndWhy) {
  LoudnessFigures peaksOnly = measured(std::nullopt, -3.0);
  // The integrated figure is empty here as in the too-short case, so this flag alone has to select
  // the other reason text.
  peaksOnly.loudnessMeasured = false;
  // Distances in the reasons come from the rounded figures: -16.34 shows as -16.3, which is 2.3 LU
  // below -14, not 2.34.
  const struct {
    LoudnessFigures figures;
    Verdict verdict;
    const char* reason;
  } cases[] = {
      {measured(-14.2, -1.0), Verdict::Met,
       "integrated -14.2 LUFS is within 1 LU of the target -14 LUFS"},
      // Compared as shown: -15.04 shows as -15.0, exactly 1 LU off.
      {measured(-15.04, -1.0), Verdict::Met,
       "integrated -15.0 LUFS is within 1 LU of the target -14 LUFS"},
      {measured(-16.34, -1.0), Verdict::Missed,
       "integrated -16.3 LUFS is 2.3 LU below the target -14 LUFS (tolerance 1 LU)"},
      {measured(-12.9, -1.0), Verdict::Missed,
       "integrated -12.9 LUFS is 1.1 LU above the target -14 LUFS (tolerance 1 LU)"},
      {measured(-INFINITY, -INFINITY), Verdict::Missed,
       "integrated -inf LUFS (nothing above the absolute gate) misses the target -14 LUFS"},
      {measured(std::nullopt, -1.0), Verdict::NotMeasured,
       "integrated not measured (under 0.4 s), so the target -14 LUFS is not checked"},
      {peaksOnly, Verdict::NotMeasured,
       "loudness measured on Linux only, so the target -14 LUFS is not checked"},
      // Missed whether loudness is measured or not: it is no number.
      {notFinite(true), Verdict::Missed,
       "2 samples not finite, so the output misses the target -14 LUFS"},
      {notFinite(false), Verdict::Missed,
       "2 samples not finite, so the output misses the target -14 LUFS"},
  };
  for (const auto& c : cases) {
    // With no true-peak maximum given, exactly one check may come back. The size is asserted, not
    // just expected, because the lines after it index the first element.
    const std::vector<TargetCheck> checks = checkTargets(c.figures, {-14.0, 1.0, std::nullopt});
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].kind, TargetKind::IntegratedLoudness);
    EXPECT_EQ(checks[0].verdict, c.verdict) << c.reason;
    EXPECT_EQ(checks[0].reason, c.reason);
    // A missed target carries a measured value even for notFinite(false), whose integrated figure
    // was never set.
    EXPECT_EQ(checks[0].measured.has_value(), c.verdict != Verdict::NotMeasured) << c.reason;
  }

  // The peak limit is one-sided: silence at -inf meets it, and the excess is again taken from the
  // shown figure, so -0.94 counts as -0.9 and 0.1 dB over.
  const struct {
    double truePeak;
    Verdict verdict;
    const char* reason;
  } peaks[] = {
      {-1.2, Verdict::Met, "true peak -1.2 dBTP is within the maximum -1 dBTP"},
      // Compared as shown: -0.96 shows as -1.0.
      {-0.96, Verdict::Met, "true peak -1.0 dBTP is within the maximum -1 dBTP"},
      {-0.94, Verdict::Missed, "true peak -0.9 dBTP is 0.1 dB above the maximum -1 dBTP"},
      {0.4, Verdict::Missed, "true peak 0.4 dBTP is 1.4 dB above the maximum -1 dBTP"},
      {-INFINITY, Verdict::Met, "true peak -inf dBTP is within the maximum -1 dBTP"},
  };
  // The peaks are NaN here, and every ordered comparison with NaN is false, so a bare "peak above
  // limit" test would report the target as met.
  for (const bool loudness : {true, false}) {
    const std::vector<TargetCheck> checks =
        checkTargets(notFinite(loudness), {std::nullopt, 1.0, -1.0});
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].verdict, Verdict::Missed);
    EXPECT_EQ(checks[0].reason, "2 samples not finite, so the output misses the maximum -1 dBTP");
  }
  for (const auto& c : peaks) {
    // Measured or not, the peaks are checked.
    for (const bool loudness : {true, false}) {
      LoudnessFigures f = measured(-14.0, c.truePeak);
      f.loudnessMeasured = loudness;
      // The tolerance of 1.0 belongs to loudness alone; if it widened the peak limit too, -0.94
      // would pass.
      const std::vector<TargetCheck> checks = checkTargets(f, {std::nullopt, 1.0, -1.0});
      ASSERT_EQ(checks.size(), 1u);
      EXPECT_EQ(checks[0].kind, TargetKind::TruePeak);
      EXPECT_EQ(checks[0].verdict, c.verdict) << c.reason;
      EXPECT_EQ(checks[0].reason, c.reason);
    }
  }
}

TEST(LoudnessTargetsTest, ChecksEachTargetGivenAndRefusesNonsense) {
  const LoudnessFigures f = measured(-23.0, -2.0);
  EXPECT_TRUE(checkTargets(f, {}).empty());
  // Checks come back with loudness first and true peak second, each with its own target's
  // settings.
  const std::vector<TargetCheck> both = checkTargets(f, {-23.0, 0.5, -1.0});
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].kind, TargetKind::IntegratedLoudness);
  EXPECT_EQ(both[0].tolerance, 0.5);
  EXPECT_EQ(both[1].kind, TargetKind::TruePeak);
  EXPECT_EQ(both[1].limit, -1.0);

  // Bad targets throw even though the figures are fine. A NaN target or maximum cannot be
  // compared, a negative tolerance could never be met, and an infinite one would accept any finite
  // loudness.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(checkTargets(f, {nan, 1.0, std::nullopt}), std::invalid_argument);
  EXPECT_THROW(checkTargets(f, {-23.0, -0.1, std::nullopt}), std::invalid_argument);
  EXPECT_THROW(checkTargets(f, {-23.0, INFINITY, std::nullopt}), std::invalid_argument);
  EXPECT_THROW(checkTargets(f, {std::nullopt, 1.0, nan}), std::invalid_argument);
}

}  // namespace
}  // namespace tarnwick::analysis
