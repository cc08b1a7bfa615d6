// Our figures against an independent measurement: ffmpeg's ebur128 filter,
// run on WAV files this test writes and on the demo's input rendered through
// our plug-in. Integrated loudness must agree within 0.1 LU, true peak within
// 0.2 dB and loudness range within 1 LU (ffmpeg takes its short-term windows
// at 10 Hz and its true peak at 192 kHz, ours at 10 Hz and four times the
// rate). The meter's true peak is our own peak meter's in every build (the
// test of it against libebur128's true-peak mode and a 32 times oversampled
// reference is true_peak_accuracy_test.cpp); the first test here holds the
// meter and the peak meter alone to the same figures.
//
// Where scripts/install-deps.sh installs ffmpeg (Debian) and under CI, a
// missing ffmpeg fails the test; elsewhere it is skipped and says why.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/loudness_meter.h"
#include "analysis/loudness_text.h"
#include "analysis/peak_meter.h"
#include "test_signals.h"
#include "tests/support/ffmpeg_reference.h"
#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;
using analysis::LoudnessFigures;

Signal interleaved(const Audio& audio) {
  Signal s{static_cast<int>(audio.channels.size()), audio.sampleRate, {}};
  for (int64_t n = 0; n < audio.frames(); ++n) {
    for (const std::vector<double>& channel : audio.channels)
      s.samples.push_back(channel[static_cast<size_t>(n)]);
  }
  return s;
}

void writeFloatWav(const fs::path& path, const Signal& s) {
  Audio audio;
  audio.sampleRate = s.sampleRate;
  audio.channels.assign(static_cast<size_t>(s.channels), {});
  for (size_t i = 0; i < s.samples.size(); ++i)
    audio.channels[i % size_t(s.channels)].push_back(s.samples[i]);
  writeWav(path, audio, wav::Encoding::Float32);
}

double ownTruePeakDbtp(const Signal& s) {
  analysis::PeakMeter meter(s.channels, s.sampleRate);
  meter.add(s.samples.data(), s.frames());
  return 20.0 * std::log10(meter.truePeak());
}

// Steady sines across the band (faded in and out, so that no step rings),
// one with every sample 3 dB under its peak, and pink noise, at the rates
// that oversample four times, twice and not at all.
TEST(LoudnessReferenceTest, OwnTruePeakAgreesWithLibebur128s) {
  for (const int32_t rate : {44100, 48000, 96000, 192000}) {
    std::vector<Signal> signals;
    for (const double frequency : {60.0, 1000.0, 7000.0, 15000.0}) {
      signals.push_back(sine(rate, 2, 0.5, frequency, -3.0, 0.7, 0.05));
    }
    signals.push_back(sine(rate, 2, 0.5, rate / 4.0, -3.0, kPi / 4, 0.05));
    signals.push_back(pinkNoise(rate, 2, 1.0, -14.0, 7));
    for (const Signal& s : signals) {
      EXPECT_NEAR(ownTruePeakDbtp(s), measure(s).truePeakDbtp, 0.2)
          << rate << " Hz, signal " << &s - &signals[0];
    }
  }
}

TEST(LoudnessReferenceTest, AgreesWithFfmpegsEbur128Filter) {
  if (!ffmpegHere()) {
    if (!HasFailure()) GTEST_SKIP() << "ffmpeg (Debian's ffmpeg) not found";
    return;
  }
  ScratchFolder folder;
  // The signals the test writes, at 48 kHz.
  const Signal referenceSine = asFloat32(sine(48000, 2, 5.0, 1000.0, -20.0));
  writeFloatWav(folder / "sine.wav", referenceSine);
  writeFloatWav(folder / "pink-noise.wav", asFloat32(pinkNoise(48000, 2, 5.0, -20.0)));
  writeFloatWav(folder / "two-level.wav", asFloat32(joined(sine(48000, 2, 20.0, 500.0, -20.0),
                                                           sine(48000, 2, 20.0, 500.0, -30.0))));
  // The demo's input and its render through our plug-in, at 44.1 kHz.
  RunOptions demo;
  demo.program = fixturePath("tarnwick_demo");
  const ToolRun made = runTool({folder.path().string()}, demo);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const ToolRun rendered = runTool({"render", (folder / "demo-input.wav").string(),
                                    (folder / "demo-output.wav").string(), "--quiet"});
  ASSERT_EQ(rendered.exitCode, 0) << rendered.err;

  std::printf("%-17s %26s %26s %22s\n", "", "integrated LUFS", "LRA LU", "true peak dBTP");
  std::printf("%-17s %8s %8s %8s %8s %8s %8s %7s %7s %6s\n", "file", "ours", "ffmpeg", "diff",
              "ours", "ffmpeg", "diff", "ours", "ffmpeg", "own");
  for (const char* name :
       {"sine.wav", "pink-noise.wav", "two-level.wav", "demo-input.wav", "demo-output.wav"}) {
    SCOPED_TRACE(name);
    const Signal s = interleaved(readWav(folder / name));
    const LoudnessFigures ours = measure(s);
    std::string log;
    const FfmpegFigures ffmpeg = ffmpegFigures(folder / name, log);
    ASSERT_TRUE(ours.integratedLufs && ours.loudnessRangeLu);
    ASSERT_FALSE(std::isnan(ffmpeg.integratedLufs) || std::isnan(ffmpeg.loudnessRangeLu) ||
                 std::isnan(ffmpeg.truePeakDbtp))
        << "no figures from ffmpeg:\n"
        << log;
    const double own = ownTruePeakDbtp(s);
    std::printf("%-17s %8.3f %8.3f %+8.3f %8.3f %8.3f %+8.3f %7.2f %7.1f %6.2f\n", name,
                *ours.integratedLufs, ffmpeg.integratedLufs,
                *ours.integratedLufs - ffmpeg.integratedLufs, *ours.loudnessRangeLu,
                ffmpeg.loudnessRangeLu, *ours.loudnessRangeLu - ffmpeg.loudnessRangeLu,
                ours.truePeakDbtp, ffmpeg.truePeakDbtp, own);
    EXPECT_NEAR(*ours.integratedLufs, ffmpeg.integratedLufs, 0.1);
    EXPECT_NEAR(*ours.loudnessRangeLu, ffmpeg.loudnessRangeLu, 1.0);
    EXPECT_NEAR(ours.truePeakDbtp, ffmpeg.truePeakDbtp, 0.2);
    EXPECT_NEAR(own, ours.truePeakDbtp, 0.2) << "our own true-peak meter against libebur128's";
  }
  EXPECT_EQ(analysis::figureText(*measure(referenceSine).integratedLufs), "-20.0");
}

}  // namespace
}  // namespace tarnwick::testing
