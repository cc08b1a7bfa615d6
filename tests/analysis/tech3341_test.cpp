// EBU Tech 3341's minimum test signals that can be generated, through our
// meter: steady 1 kHz sines, the signals of two and more levels, and the
// true-peak cases with peaks between the samples at 48 kHz. The document
// asks for integrated loudness within 0.1 LU and true peak within +0.2 and
// -0.4 dB of what each signal is made to read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/loudness_meter.h"
#include "test_signals.h"

namespace tarnwick::testing {
namespace {

// Sines of one frequency and phase, one level after another, each faded in
// and out over fade seconds where that is not 0.
Signal levels(int channels, double frequency, const std::vector<std::pair<double, double>>& parts,
              double phase = 0.0, double fade = 0.0) {
  Signal s{channels, 48000, {}};
  for (const auto& [dbfs, seconds] : parts)
    s = joined(s, sine(48000, channels, seconds, frequency, dbfs, phase, fade));
  return s;
}

TEST(Tech3341Test, ReadsTheSteadyAndTwoLevelSignalsWithinATenth) {
  if (!measure(levels(2, 1000, {{-20, 0.5}})).loudnessMeasured)
    GTEST_SKIP() << "this build measures no loudness";
  struct Case {
    int channels;
    std::vector<std::pair<double, double>> parts;  // dBFS, seconds
    double lufs;
  };
  // A sine in one channel reads 3.01 dB under the same sine in two.
  const std::vector<Case> cases = {
      {2, {{-23, 20}}, -23.0},
      {2, {{-33, 20}}, -33.0},
      {2, {{-20, 20}}, -20.0},
      {2, {{-30, 20}}, -30.0},
      {1, {{-20, 20}}, -23.01},
      {1, {{-30, 20}}, -33.01},
      {2, {{-36, 10}, {-23, 60}, {-36, 10}}, -23.0},
      {2, {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}, -23.0},
      {2, {{-26, 20}, {-20, 20.1}, {-26, 20}}, -23.0},
  };
  for (const Case& c : cases) {
    std::string name = std::to_string(c.channels) + " channels:";
    for (const auto& [dbfs, seconds] : c.parts)
      name += " " + std::to_string(dbfs) + " dBFS for " + std::to_string(seconds) + " s";
    // Each part made as it is measured: the longest signal is 100 s.
    analysis::LoudnessMeter meter(c.channels, 48000);
    for (const auto& [dbfs, seconds] : c.parts) {
      const Signal part = sine(48000, c.channels, seconds, 1000, dbfs);
      meter.add(part.samples.data(), part.frames());
    }
    const analysis::LoudnessFigures f = meter.figures();
    ASSERT_TRUE(f.integratedLufs) << name;
    EXPECT_NEAR(*f.integratedLufs, c.lufs, 0.1) << name;
  }
}

TEST(Tech3341Test, ReadsTheTruePeaksBetweenTheSamplesWithinTheTolerance) {
  struct Case {
    double amplitude, frequency, phaseDegrees;
  };
  // Faded in and out over 50 ms: a sine that starts with a step overshoots
  // between the samples, as a true-peak meter rightly reads.
  const std::vector<Case> cases = {
      {0.5, 12000, 0}, {0.5, 12000, 45}, {0.5, 6000, 60}, {0.5, 6000, 67.5}, {1.41, 12000, 45},
  };
  for (const Case& c : cases) {
    const double dbfs = 20 * std::log10(c.amplitude);
    const Signal s = levels(2, c.frequency, {{dbfs, 2}}, c.phaseDegrees * kPi / 180, 0.05);
    const double truePeak = measure(s).truePeakDbtp;
    std::printf("%5.0f Hz, %4.1f degrees, %+5.2f dBFS: true peak %+6.3f dBTP\n", c.frequency,
                c.phaseDegrees, dbfs, truePeak);
    const std::string name = std::to_string(c.frequency) + " Hz at " +
                             std::to_string(c.phaseDegrees) + " degrees, " + std::to_string(dbfs) +
                             " dBFS";
    EXPECT_LE(truePeak, dbfs + 0.2) << name;
    EXPECT_GE(truePeak, dbfs - 0.4) << name;
  }
}

}  // namespace
}  // namespace tarnwick::testing
