// The true peak the tool reports (our own oversampling meter, in every build)
// against a reference that oversamples 32 times with a long interpolator, and
// on Linux against libebur128's true-peak mode (which the Linux meter used
// before), on signals whose peaks lie between their samples, at 44.1 and 48
// kHz.
//
// The tolerance, in dB of the meter's figure against the reference's: at most
// 0.1 above it (the interpolator's gain ripple, and its gain near the Nyquist
// frequency for broadband content), and at most 0.2 below it for content up
// to a quarter of the rate (a sine there has 16 of the meter's positions a
// period, so its peak falls between two of them by at most 1/32 of a period),
// 0.6 below it above that. Against libebur128's figure, which oversamples four
// times too: within 0.2 dB either way.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/peak_meter.h"
#include "oversampled_reference.h"
#include "test_signals.h"

#ifdef TARNWICK_HAVE_LIBEBUR128
#include <ebur128.h>
#endif

namespace tarnwick::testing {
namespace {

double db(double linear) { return 20.0 * std::log10(linear); }

double meterTruePeak(const Signal& s) {
  analysis::PeakMeter meter(s.channels, s.sampleRate);
  for (int64_t done = 0; done < s.frames(); done += 512)
    meter.add(s.samples.data() + done * s.channels, std::min<int64_t>(512, s.frames() - done));
  return meter.truePeak();
}

struct Case {
  std::string name;
  Signal signal;
  double belowLimitDb;  // how far under the reference the meter may read
};

// Sines off their samples, at a quarter of the rate and above, faded in and
// out (their peaks known), two full-scale samples side by side, a square
// wave, whose steps ring between the samples, and pink noise.
std::vector<Case> interSampleCases(int32_t rate) {
  std::vector<Case> cases;
  const double quarter = rate / 4.0;
  for (const double phase : {kPi / 4, kPi / 3, 0.1})
    cases.push_back({"quarter-rate sine, phase " + std::to_string(phase),
                     sine(rate, 2, 0.05, quarter, -3.0, phase, 0.01), 0.2});
  cases.push_back(
      {"sine at a sixth of the rate", sine(rate, 2, 0.05, rate / 6.0, -1.0, 0.3, 0.01), 0.2});
  cases.push_back(
      {"sine at 0.45 of the rate", sine(rate, 1, 0.05, rate * 0.45, -6.0, 0.5, 0.01), 0.6});
  cases.push_back({"sine at 15 kHz", sine(rate, 2, 0.05, 15000.0, -3.0, 0.7, 0.01), 0.6});
  // Between the two the band-limited signal peaks at 2 sinc(1/2), +2.1 dB.
  Signal pair{1, rate, std::vector<double>(512, 0.0)};
  pair.samples[200] = pair.samples[201] = 1.0;
  cases.push_back({"two full-scale samples", pair, 0.2});
  Signal square{2, rate, {}};
  for (int n = 0; n < 2400; ++n) {
    const double v = (n / 24) % 2 ? -0.5 : 0.5;
    square.samples.push_back(v);
    square.samples.push_back(-v);
  }
  cases.push_back({"square wave", square, 0.6});
  cases.push_back({"pink noise", pinkNoise(rate, 2, 0.1, -10.0, 3), 0.2});
  // A peak between samples 2.5 dB under the loudest sample so far: the meter
  // may pass over no run for its samples alone.
  cases.push_back({"a louder peak between quieter samples",
                   joined(sine(rate, 2, 0.02, rate / 6.0, -1.0, kPi / 2, 0.005),
                          sine(rate, 2, 0.02, quarter, -0.5, kPi / 4, 0.005)),
                   0.2});
  return cases;
}

TEST(TruePeakAccuracyTest, MeterAgreesWithA32TimesOversampledReference) {
  for (const int32_t rate : {44100, 48000}) {
    for (const Case& c : interSampleCases(rate)) {
      SCOPED_TRACE(c.name + " at " + std::to_string(rate) + " Hz");
      const double reference =
          db(referenceTruePeak(c.signal.samples.data(), c.signal.channels, c.signal.frames()));
      const double ours = db(meterTruePeak(c.signal));
      std::printf("%6d Hz %-34s reference %+8.4f dBTP, meter %+8.4f (%+.4f)\n", rate,
                  c.name.c_str(), reference, ours, ours - reference);
      EXPECT_LE(ours, reference + 0.1);
      EXPECT_GE(ours, reference - c.belowLimitDb);
    }
  }
}

#ifdef TARNWICK_HAVE_LIBEBUR128
double libebur128TruePeak(const Signal& s) {
  ebur128_state* state =
      ebur128_init(static_cast<unsigned>(s.channels), static_cast<unsigned long>(s.sampleRate),
                   EBUR128_MODE_TRUE_PEAK);
  ebur128_add_frames_double(state, s.samples.data(), static_cast<size_t>(s.frames()));
  double peak = 0.0;
  for (int c = 0; c < s.channels; ++c) {
    double v = 0.0;
    ebur128_true_peak(state, static_cast<unsigned>(c), &v);
    peak = std::max(peak, v);
  }
  ebur128_destroy(&state);
  return peak;
}

// Also at the rates oversampled twice and not at all.
TEST(TruePeakAccuracyTest, MeterAgreesWithLibebur128) {
  for (const int32_t rate : {44100, 48000, 96000, 192000}) {
    std::vector<Case> cases = interSampleCases(rate);
    cases.push_back({"long pink noise", pinkNoise(rate, 2, 1.0, -14.0, 7), 0});
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " at " + std::to_string(rate) + " Hz");
      const double theirs = db(libebur128TruePeak(c.signal));
      const double ours = db(meterTruePeak(c.signal));
      std::printf("%6d Hz %-34s libebur128 %+8.4f dBTP, meter %+8.4f (%+.4f)\n", rate,
                  c.name.c_str(), theirs, ours, ours - theirs);
      EXPECT_NEAR(ours, theirs, 0.2);
    }
  }
}
#endif

}  // namespace
}  // namespace tarnwick::testing
