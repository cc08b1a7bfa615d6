// Our true-peak meter on signals whose true peak is known, on any build.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "analysis/peak_meter.h"
#include "test_signals.h"

namespace tarnwick::testing {
namespace {

using analysis::PeakMeter;

double db(double linear) { return 20.0 * std::log10(linear); }

struct Meter {
  double sample, truePeak;
};

Meter measurePeaks(const Signal& s, int64_t blockFrames) {
  PeakMeter meter(s.channels, s.sampleRate);
  for (int64_t done = 0; done < s.frames(); done += blockFrames) {
    meter.add(s.samples.data() + done * s.channels, std::min(blockFrames, s.frames() - done));
  }
  return {meter.samplePeak(), meter.truePeak()};
}

TEST(PeakMeterTest, OversamplesToAtLeast176kHz) {
  const struct {
    int32_t rate;
    int factor;
  } cases[] = {{8000, 4},   {44100, 4},  {95999, 4},  {96000, 2},
               {176400, 2}, {191999, 2}, {192000, 1}, {384000, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(PeakMeter(2, c.rate).oversampling(), c.factor) << c.rate << " Hz";
}

// A sine at a quarter of the rate, 45 degrees off its samples, has every
// sample at 0.707 of its peak: the sample peak reads 3 dB under the true
// peak. Oversampled, the peak itself is found, within the interpolator's
// gain. At 192 kHz nothing is oversampled, so both read the samples.
TEST(PeakMeterTest, FindsThePeakBetweenTheSamples) {
  for (const int32_t rate : {44100, 48000, 96000, 192000}) {
    SCOPED_TRACE(rate);
    const Signal s = sine(rate, 2, 0.5, rate / 4.0, -6.0, kPi / 4, 0.05);
    const Meter m = measurePeaks(s, 4096);
    EXPECT_NEAR(db(m.sample), -6.0 - 3.0103, 0.01);
    EXPECT_NEAR(db(m.truePeak), rate < 192000 ? -6.0 : -9.0103, 0.05);
  }
}

// Well below the rate's Nyquist frequency, a steady sine's true peak is its
// amplitude at any phase.
TEST(PeakMeterTest, ReadsASineAtItsAmplitude) {
  for (const double frequency : {100.0, 997.0, 5000.0, 12000.0, 17000.0, 19500.0}) {
    for (const double phase : {0.0, 0.4, 1.1}) {
      const Meter m = measurePeaks(sine(44100, 1, 0.3, frequency, -1.0, phase, 0.05), 4096);
      EXPECT_NEAR(db(m.truePeak), -1.0, 0.05) << frequency << " Hz, phase " << phase;
    }
  }
}

// However the stream is cut into calls, the figures are the same bits, and
// the silence after the last sample counts as if it had been added.
TEST(PeakMeterTest, GivesTheSameFiguresHoweverTheStreamIsCut) {
  const Signal s = noise(44100, 2, 0.2, -12.0);
  const Meter whole = measurePeaks(s, s.frames());
  for (const int64_t block : {1, 7, 31, 32, 33, 1000}) {
    const Meter cut = measurePeaks(s, block);
    EXPECT_EQ(cut.sample, whole.sample) << block;
    EXPECT_EQ(cut.truePeak, whole.truePeak) << block;
  }
  EXPECT_GE(whole.truePeak, whole.sample);

  // A constant that stops dead rings above itself in the silence after it
  // (it fades in, so that only its end rings).
  Signal step{1, 48000, std::vector<double>(4800, 0.5)};
  for (size_t n = 0; n < 2400; ++n)
    step.samples[n] *= 0.5 - 0.5 * std::cos(kPi * double(n) / 2400.0);
  const Meter ended = measurePeaks(step, 4800);
  EXPECT_GT(ended.truePeak, 0.5 * 1.05);
  step.samples.resize(step.samples.size() + 100, 0.0);
  EXPECT_EQ(measurePeaks(step, 4800).truePeak, ended.truePeak);
}

TEST(PeakMeterTest, ReadsSilenceAsZeroAndRefusesNoChannels) {
  const Meter silent = measurePeaks(Signal{2, 48000, std::vector<double>(2000, 0.0)}, 512);
  EXPECT_EQ(silent.sample, 0.0);
  EXPECT_EQ(silent.truePeak, 0.0);
  EXPECT_EQ(PeakMeter(1, 48000).truePeak(), 0.0);
  EXPECT_THROW(PeakMeter(0, 48000), std::invalid_argument);
  EXPECT_THROW(PeakMeter(2, 0), std::invalid_argument);
}

}  // namespace
}  // namespace tarnwick::testing
