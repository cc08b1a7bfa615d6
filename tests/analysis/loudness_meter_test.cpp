// The meter's figures on any build: loudness where it is measured (Linux),
// the peaks everywhere, and what short, silent and broken streams give.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "analysis/loudness_meter.h"
#include "analysis/loudness_text.h"
#include "test_signals.h"

namespace tarnwick::testing {
namespace {

using analysis::LoudnessFigures;
using analysis::LoudnessMeter;
using analysis::loudnessSummary;

#ifdef _WIN32
constexpr bool kLoudnessHere = false;
#else
constexpr bool kLoudnessHere = true;
#endif

// BS.1770's reference: a stereo 1 kHz sine at -20 dBFS reads -20.0 LUFS.
TEST(LoudnessMeterTest, ReadsTheReferenceSine) {
  const LoudnessFigures f = measure(sine(48000, 2, 5.0, 1000.0, -20.0));
  EXPECT_EQ(f.loudnessMeasured, kLoudnessHere);
  EXPECT_EQ(f.frames, 240000);
  if (kLoudnessHere) {
    ASSERT_TRUE(f.integratedLufs && f.loudnessRangeLu);
    EXPECT_NEAR(*f.integratedLufs, -20.0, 0.01);
    EXPECT_NEAR(*f.loudnessRangeLu, 0.0, 0.01);
    EXPECT_EQ(loudnessSummary(f), "-20.0 LUFS, LRA 0.0 LU, peak -20.0 dBFS, true peak -20.0 dBTP");
  } else {
    EXPECT_FALSE(f.integratedLufs || f.loudnessRangeLu);
    EXPECT_EQ(loudnessSummary(f),
              "loudness measured on Linux only, peak -20.0 dBFS, true peak -20.0 dBTP");
  }
}

// Streams too short for a gating block or a short-term window, and silence.
TEST(LoudnessMeterTest, SaysWhatShortAndSilentStreamsGive) {
  const struct {
    const char* name;
    Signal signal;
    const char* measured;  // the summary where loudness is measured
    const char* peaksOnly;
  } cases[] = {
      {"no frames", Signal{2, 44100, {}},
       "integrated not measured (under 0.4 s), LRA not measured (under 3 s), peak -inf dBFS, true "
       "peak -inf dBTP",
       "loudness measured on Linux only, peak -inf dBFS, true peak -inf dBTP"},
      {"0.3 s", sine(44100, 2, 0.3, 1000.0, -20.0),
       "integrated not measured (under 0.4 s), LRA not measured (under 3 s), peak -20.0 dBFS, true "
       "peak -20.0 dBTP",
       "loudness measured on Linux only, peak -20.0 dBFS, true peak -20.0 dBTP"},
      {"1 s", sine(44100, 2, 1.0, 1000.0, -20.0),
       "-20.0 LUFS, LRA not measured (under 3 s), peak -20.0 dBFS, true peak -20.0 dBTP",
       "loudness measured on Linux only, peak -20.0 dBFS, true peak -20.0 dBTP"},
      {"4 s of silence", Signal{2, 44100, std::vector<double>(4 * 44100 * 2, 0.0)},
       "-inf LUFS, LRA 0.0 LU, peak -inf dBFS, true peak -inf dBTP",
       "loudness measured on Linux only, peak -inf dBFS, true peak -inf dBTP"},
      {"4 s under the absolute gate", sine(44100, 1, 4.0, 1000.0, -75.0),
       "-inf LUFS, LRA 0.0 LU, peak -75.0 dBFS, true peak -75.0 dBTP",
       "loudness measured on Linux only, peak -75.0 dBFS, true peak -75.0 dBTP"},
  };
  for (const auto& c : cases) {
    const LoudnessFigures f = measure(c.signal);
    EXPECT_EQ(loudnessSummary(f), kLoudnessHere ? c.measured : c.peaksOnly) << c.name;
  }
}

// However the stream is cut into calls, the figures are the same bits.
TEST(LoudnessMeterTest, GivesTheSameFiguresHoweverTheStreamIsCut) {
  const Signal s = joined(noise(44100, 2, 2.0, -18.0), sine(44100, 2, 2.5, 440.0, -9.0));
  const LoudnessFigures whole = measure(s, s.frames());
  for (const int64_t block : {1, 441, 4409, 4410, 4411, 65536}) {
    const LoudnessFigures cut = measure(s, block);
    EXPECT_EQ(cut.integratedLufs, whole.integratedLufs) << block;
    EXPECT_EQ(cut.loudnessRangeLu, whole.loudnessRangeLu) << block;
    EXPECT_EQ(cut.samplePeakDbfs, whole.samplePeakDbfs) << block;
    EXPECT_EQ(cut.truePeakDbtp, whole.truePeakDbtp) << block;
  }
}

// A stream with samples that are not finite numbers has no loudness or peak
// of a number: NaN when one of them is NaN, else infinite, and never the
// figures of its finite rest. One sample too large for its energy to be a
// double gives infinities, and no "nan" anywhere.
TEST(LoudnessMeterTest, GivesNoNumbersForAStreamWithSamplesThatAreNotFinite) {
  const Signal clean = sine(48000, 2, 3.5, 1000.0, -20.0);
  Signal broken = clean;
  broken.samples[1000] = std::numeric_limits<double>::quiet_NaN();
  broken.samples[100001] = INFINITY;
  broken.samples[200000] = -INFINITY;
  const LoudnessFigures f = measure(broken);
  EXPECT_EQ(f.nonFiniteSamples, 3);
  EXPECT_TRUE(std::isnan(f.samplePeakDbfs));
  EXPECT_TRUE(std::isnan(f.truePeakDbtp));
  if (kLoudnessHere) {
    EXPECT_TRUE(std::isnan(f.integratedLufs.value_or(0)));
    EXPECT_TRUE(std::isnan(f.loudnessRangeLu.value_or(0)));
    EXPECT_EQ(loudnessSummary(f),
              "nan LUFS, LRA nan LU, peak nan dBFS, true peak nan dBTP, 3 samples not finite");
  }

  Signal infinite = clean;
  infinite.samples[100001] = -INFINITY;
  const LoudnessFigures g = measure(infinite);
  EXPECT_EQ(g.nonFiniteSamples, 1);
  if (kLoudnessHere) {
    EXPECT_EQ(g.integratedLufs.value_or(0), INFINITY);
  }
  EXPECT_EQ(g.samplePeakDbfs, INFINITY);
  EXPECT_EQ(g.truePeakDbtp, INFINITY);

  Signal huge = clean;
  huge.samples[100000] = 1e200;
  const std::string text = loudnessSummary(measure(huge));
  EXPECT_EQ(text.find("nan"), std::string::npos) << text;
}

TEST(LoudnessMeterTest, RefusesWhatItCannotMeasureNamingIt) {
  const struct {
    int channels;
    int32_t rate;
    const char* named;
  } cases[] = {{0, 48000, "0 channels"},
               {65, 48000, "65 channels"},
               {2, 7999, "7999 Hz"},
               {2, LoudnessMeter::kMaxSampleRate + 1, "2822401 Hz"}};
  for (const auto& c : cases) {
    try {
      LoudnessMeter meter(c.channels, c.rate);
      ADD_FAILURE() << c.named << " accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(LoudnessMeter(LoudnessMeter::kMaxChannels, LoudnessMeter::kMinSampleRate));
  EXPECT_NO_THROW(LoudnessMeter(1, LoudnessMeter::kMaxSampleRate));
}

}  // namespace
}  // namespace tarnwick::testing
