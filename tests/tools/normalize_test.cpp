// render --normalize-lufs and --album: OUT given one linear gain after the
// plug-in, measured by ffmpeg's ebur128 filter as well as by our own meter.
// Short signals through our own plug-in (which the tool renders the same way
// each time), and each output against the same render without the gain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "analysis/loudness_meter.h"
#include "tests/support/ffmpeg_reference.h"
#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr double kPi = 3.14159265358979323846;

// Gain steps that sound like words: pink-ish noise in syllables of 120 to
// 300 ms, with pauses between words.
Audio speechLike(int32_t rate, double seconds) {
  Audio a;
  a.sampleRate = rate;
  const auto frames = static_cast<size_t>(seconds * rate);
  // The seed is fixed, so the same rate and length give the same samples again; the album test
  // makes its three takes from one such signal at different levels.
  std::mt19937 random(3);
  std::normal_distribution<double> gauss(0.0, 0.1);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> envelope(frames, 0.0);
  for (size_t at = 0; at < frames;) {
    const auto syllable = static_cast<size_t>((0.12 + 0.18 * uniform(random)) * rate);
    const double level = 0.3 + 0.7 * uniform(random);
    // The half sine rises from 0 and falls back to it, so a syllable starts and ends without a
    // click. The second bound cuts the last one off at the end of the signal.
    for (size_t i = 0; i < syllable && at + i < frames; ++i)
      envelope[at + i] = level * std::sin(kPi * double(i) / double(syllable));
    // About three syllables in ten are followed by 0.25 s of the envelope's initial zeros, the
    // others by 0.03 s. The step is at least a syllable of 0.12 s, so the loop ends.
    at += syllable + static_cast<size_t>((uniform(random) < 0.3 ? 0.25 : 0.03) * rate);
  }
  for (int c = 0; c < 2; ++c) {
    std::vector<double> channel(frames);
    double low = 0.0;
    for (size_t i = 0; i < frames; ++i) {
      // Keeping nine tenths of the last value favours the low frequencies. The channels draw on
      // one generator in turn, so they share the envelope but not the noise.
      low = 0.9 * low + gauss(random);
      // Rounded to float here, the samples lose nothing when written to a Float32 file.
      channel[i] = static_cast<float>(envelope[i] * low * 0.3);
    }
    a.channels.push_back(channel);
  }
  return a;
}

// dbfs is the peak of the sine, not its mean level: -20 gives an amplitude of 0.1, the same in
// both channels.
Audio sine(int32_t rate, double seconds, double frequency, double dbfs) {
  Audio a;
  a.sampleRate = rate;
  const auto frames = static_cast<size_t>(seconds * rate);
  std::vector<double> channel(frames);
  for (size_t i = 0; i < frames; ++i)
    channel[i] = static_cast<float>(std::pow(10.0, dbfs / 20.0) *
                                    std::sin(2 * kPi * frequency * double(i) / rate));
  a.channels = {channel, channel};
  return a;
}

// A chord under sharp hits twice a second: a high crest factor, so that a
// loud target meets the true-peak ceiling.
Audio musicLike(int32_t rate, double seconds) {
  Audio a;
  a.sampleRate = rate;
  const auto frames = static_cast<size_t>(seconds * rate);
  for (int c = 0; c < 2; ++c) {
    std::vector<double> channel(frames);
    for (size_t i = 0; i < frames; ++i) {
      const double t = double(i) / rate;
      double v = 0.0;
      // Adding c shifts the phase by a radian, so the two channels differ. The four notes add up
      // to 0.08 at most, far below the 0.9 of a hit.
      for (const double f : {220.0, 277.2, 329.6, 440.0}) v += 0.02 * std::sin(2 * kPi * f * t + c);
      const double sinceHit = std::fmod(t, 0.5);
      // A hit begins at phase 0, without a jump, and after 0.05 s is down to e^-4, about 2
      // percent. The peaks thus stand high over a low loudness.
      v += 0.9 * std::exp(-sinceHit * 80.0) * std::sin(2 * kPi * 90.0 * sinceHit);
      channel[i] = static_cast<float>(v);
    }
    a.channels.push_back(channel);
  }
  return a;
}

// One render as the tests look at it. file stays null where standard output holds no document with
// files, and out stays empty unless the tool exited with 0.
struct Rendered {
  ToolRun run;
  Json file;  // the file's object in the JSON
  Audio out;
};

Rendered render(const fs::path& in, const fs::path& out, const std::vector<std::string>& options) {
  std::vector<std::string> args = {"render", in.string(), out.string(), "--json"};
  args.insert(args.end(), options.begin(), options.end());
  // Float, unless asked otherwise, so that OUT holds the gain's product.
  if (std::find(options.begin(), options.end(), "--bits") == options.end())
    args.insert(args.end(), {"--bits", "32"});
  Rendered r;
  r.run = runTool(args);
  // Parsing starts at the first brace. Where there is none, find() gives npos, min() turns it into
  // the length, and substr() gives an empty string instead of throwing; that parses to a discarded
  // value, and the caller still has run to look at.
  const Json document = Json::parse(
      r.run.out.substr(std::min(r.run.out.find('{'), r.run.out.size())), nullptr, false);
  if (document.is_object() && document.contains("files")) r.file = document["files"][0];
  if (r.run.exitCode == 0) r.out = readWav(out);
  return r;
}

// out is scaled by one factor: every sample out/reference within float rounding of it.
void expectOneGain(const Audio& out, const Audio& reference, double factor) {
  // The shapes have to agree before the loops below use one signal's indexes on the other.
  ASSERT_EQ(out.channels.size(), reference.channels.size());
  ASSERT_EQ(out.frames(), reference.frames());
  double worst = 0.0;
  size_t compared = 0;
  for (size_t c = 0; c < out.channels.size(); ++c)
    for (size_t i = 0; i < out.channels[c].size(); ++i) {
      const double ref = reference.channels[c][i];
      const double expected = static_cast<float>(ref * factor);
      // Float rounding, twice: the reference's and OUT's.
      const double allowed = 1.5 * 1.2e-7 * std::fabs(ref * factor) + 1e-38;
      // The error as a share of what is allowed, so that over 1 is a failure. For a ref of 0.5 and
      // a factor of 2 the allowance is 1.8e-7; for a ref of 0 it is 1e-38, which keeps the
      // division defined and asks silence to stay silent.
      worst = std::max(worst, std::fabs(out.channels[c][i] - expected) / allowed);
      // A reference silent throughout would fit any factor, so the samples other than 0 are
      // counted and at least one is asked for.
      compared += ref != 0.0;
    }
  EXPECT_LE(worst, 1.0) << "OUT is not the un-normalised output times " << factor;
  EXPECT_GT(compared, 0u);
}

struct Measured {
  analysis::LoudnessFigures figures;
  std::optional<analysis::GatingHistogram> blocks;
};

// Feeds the whole signal to our meter at once, interleaved frame by frame as it takes it. The
// blocks are kept beside the figures because the album test has to merge them across files.
Measured measured(const Audio& a) {
  analysis::LoudnessMeter meter(static_cast<int>(a.channels.size()), a.sampleRate);
  std::vector<double> interleaved;
  for (int64_t i = 0; i < a.frames(); ++i)
    for (const auto& c : a.channels) interleaved.push_back(c[static_cast<size_t>(i)]);
  meter.add(interleaved.data(), a.frames());
  return {meter.figures(), meter.blocks()};
}

// Each signal is rendered once without gain and once for each target. The JSON says which gain the
// tool chose, the samples show that it was applied and nothing else, and ffmpeg measures the
// result independently of our own meter.
TEST(NormalizeTest, ReachesTheTargetAsFfmpegMeasuresItOrStopsAtTheCeiling) {
  // A failure already recorded when ffmpeg is looked for stays a failure: the test is marked as
  // skipped only where there is none.
  if (!ffmpegHere()) {
    if (!HasFailure()) GTEST_SKIP() << "ffmpeg (Debian's ffmpeg) not found";
    return;
  }
  ScratchFolder folder;
  writeWav(folder / "speech.wav", speechLike(48000, 6.0), wav::Encoding::Float32);
  writeWav(folder / "sine.wav", sine(44100, 4.0, 1000.0, -20.0), wav::Encoding::Pcm16);
  writeWav(folder / "music.wav", musicLike(48000, 5.0), wav::Encoding::Float32);
  RunOptions demo;
  demo.program = fixturePath("tarnwick_demo");
  const ToolRun made = runTool({folder.path().string()}, demo);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // Of the demo's two files the input serves as the fourth signal; the output is removed because
  // the list at the end of the test names what may remain.
  fs::remove(folder / "demo-output.wav");

  bool limited = false, reached = false;
  for (const char* name : {"speech", "sine", "music", "demo-input"}) {
    const fs::path in = folder / (std::string(name) + ".wav");
    const Rendered plain = render(in, folder / "plain.wav", {"--quiet"});
    ASSERT_EQ(plain.run.exitCode, 0) << plain.run.err;
    for (const double target : {-16.0, -23.0}) {
      SCOPED_TRACE(std::string(name) + " to " + std::to_string(target));
      const fs::path out = folder / "out.wav";
      const Rendered r = render(in, out, {"--normalize-lufs", std::to_string(target)});
      ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
      const Json& n = r.file["normalization"];
      std::string log;
      const FfmpegFigures ffmpeg = ffmpegFigures(out, log);
      ASSERT_FALSE(std::isnan(ffmpeg.integratedLufs) || std::isnan(ffmpeg.truePeakDbtp)) << log;
      const double ours = r.file["out"]["loudness"]["integratedLufs"].get<double>();
      const double ourPeak = r.file["out"]["loudness"]["truePeakDbtp"].get<double>();
      std::printf(
          "%-11s %6.1f: ffmpeg %7.3f LUFS %5.1f dBTP, ours %7.3f LUFS %6.2f dBTP, gain %+6.2f "
          "dB%s\n",
          name, target, ffmpeg.integratedLufs, ffmpeg.truePeakDbtp, ours, ourPeak,
          n["gainDb"].get<double>(), n["limitedByCeiling"].get<bool>() ? ", limited" : "");
      EXPECT_EQ(r.out.sampleRate, plain.out.sampleRate);
      EXPECT_EQ(r.out.sampleRate, readWav(in).sampleRate);
      EXPECT_TRUE(n["applied"].get<bool>());
      // The factor is the one the tool reports, so this holds the report and the samples against
      // each other.
      expectOneGain(r.out, plain.out, n["gainFactor"].get<double>());
      // No --max-true-peak is given, so this is the ceiling the tool keeps to by default.
      EXPECT_LE(ourPeak, -1.0);
      if (n["limitedByCeiling"].get<bool>()) {
        limited = true;
        // ffmpeg gives its true peak to a tenth of a dB.
        EXPECT_LE(ffmpeg.truePeakDbtp, -1.0);
        const double expected = n["expectedLufs"].get<double>();
        EXPECT_NEAR(ffmpeg.integratedLufs, expected, 0.1);
        // A target of -16 with -18.5 expected would fall short by 2.5 LU. Since the target is
        // missed here, ffmpeg is held against the expected loudness instead.
        EXPECT_NEAR(n["shortfallLu"].get<double>(), target - expected, 1e-12);
        EXPECT_GT(n["shortfallLu"].get<double>(), 0.0);
        // The summary, which --json sends to standard error.
        EXPECT_NE(r.run.err.find("gain limited by the true-peak ceiling: "), std::string::npos)
            << r.run.err;
      } else {
        reached = true;
        EXPECT_NEAR(ffmpeg.integratedLufs, target, 0.1);
        EXPECT_NEAR(ours, target, 0.1);
      }
    }
  }
  // If the signals all fell on one side, the checks of the other branch would pass by not being
  // run.
  EXPECT_TRUE(limited && reached) << "the cases are to meet the ceiling and to reach the target";
  // Into 16-bit PCM, the gain comes before the conversion, and the ceiling
  // holds in the file as written.
  {
    const fs::path out = folder / "out.wav";
    // Giving --bits here keeps render() from adding its own choice of 32.
    const Rendered r =
        render(folder / "music.wav", out, {"--normalize-lufs", "-16", "--bits", "16"});
    ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
    EXPECT_TRUE(r.file["normalization"]["limitedByCeiling"].get<bool>());
    const Measured written = measured(r.out);
    std::string log;
    const FfmpegFigures ffmpeg = ffmpegFigures(out, log);
    EXPECT_LE(written.figures.truePeakDbtp, -1.0);
    EXPECT_LE(ffmpeg.truePeakDbtp, -1.0) << log;
    EXPECT_NEAR(ffmpeg.integratedLufs, r.file["normalization"]["expectedLufs"].get<double>(), 0.1);
  }
  EXPECT_EQ(folder.files(), (std::vector<std::string>{"demo-input.wav", "music.wav", "out.wav",
                                                      "plain.wav", "sine.wav", "speech.wav"}))
      << "a temporary file was left";
}

// Three files of different loudness into a folder, rendered at once.
TEST(NormalizeTest, AlbumKeepsTheFilesRelativeLevels) {
  ScratchFolder folder;
  const std::vector<double> levels = {-30.0, -20.0, -26.0};
  std::vector<std::string> inputs;
  for (size_t k = 0; k < levels.size(); ++k) {
    // The takes are the same speech scaled by 10^((level + 20) / 20): take1 stays as it is, take0
    // is brought to 0.316 and take2 to 0.501 of it, 10 and 6 dB lower. The levels are thus steps
    // between the takes, not their loudness.
    Audio a = speechLike(48000, 3.0);
    for (auto& c : a.channels)
      for (double& v : c) v = static_cast<float>(v * std::pow(10.0, (levels[k] + 20.0) / 20.0));
    // A single sample in each channel, 1 s in, adds next to nothing to the loudness but raises the
    // true peak.
    if (k == 1)  // a hit that meets the ceiling at a loud target
      for (auto& c : a.channels) c[48000] = 0.2;
    inputs.push_back((folder / ("take" + std::to_string(k) + ".wav")).string());
    writeWav(inputs.back(), a, wav::Encoding::Float32);
  }
  struct Case {
    std::vector<std::string> options;
    bool limited;
    const char* mode;
  };
  // The target has to stay second in options, as the loop reads it back from there.
  const std::vector<Case> cases = {
      {{"--normalize-lufs", "-23"}, false, "together"},
      {{"--normalize-lufs", "-23", "--album-mode", "loudest"}, false, "loudest"},
      {{"--normalize-lufs", "-10"}, true, "together"},
  };
  std::vector<Audio> plain;
  {
    std::vector<std::string> args = {"render", "-o", (folder / "plain").string(),
                                     "--bits", "32", "--quiet"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (size_t k = 0; k < inputs.size(); ++k)
      plain.push_back(readWav(folder / "plain" / ("take" + std::to_string(k) + ".wav")));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.back());
    const fs::path album = folder / "album";
    fs::remove_all(album);
    // The folder has to stay at args[2], where the isolated run below puts its own in its place.
    std::vector<std::string> args = {"render", "-o",     album.string(), "--album", "-j",
                                     "3",      "--bits", "32",           "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), inputs.begin(), inputs.end());
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json document = Json::parse(run.out, nullptr, false);
    ASSERT_TRUE(document.is_object()) << run.out;
    const double target = std::stod(c.options[1]);
    std::optional<analysis::GatingHistogram> together;
    double loudest = -INFINITY, truePeak = -INFINITY;
    // Taken from the first file and compared exactly with the others: the gain is one number for
    // the album, not three that come out close.
    const double factor = document["files"][0]["normalization"]["gainFactor"].get<double>();
    for (size_t k = 0; k < inputs.size(); ++k) {
      const Json& n = document["files"][k]["normalization"];
      EXPECT_EQ(n["album"]["mode"], c.mode);
      EXPECT_EQ(n["album"]["files"], 3);
      EXPECT_EQ(n["limitedByCeiling"].get<bool>(), c.limited);
      EXPECT_EQ(n["gainFactor"].get<double>(), factor) << "one gain for the album";
      const Audio out = readWav(album / ("take" + std::to_string(k) + ".wav"));
      expectOneGain(out, plain[k], factor);
      const Measured m = measured(out);
      const analysis::LoudnessFigures& f = m.figures;
      // The files keep their levels relative to one another.
      const analysis::LoudnessFigures before = measured(plain[k]).figures;
      // A linear gain moves the loudness by its value in decibels: a factor of 2 would raise each
      // file by 6.02 LU.
      EXPECT_NEAR(*f.integratedLufs - *before.integratedLufs, 20 * std::log10(factor), 0.01);
      loudest = std::max(loudest, *f.integratedLufs);
      truePeak = std::max(truePeak, f.truePeakDbtp);
      // Integrated loudness is gated, so the album's cannot be had by averaging the files'
      // figures. Their blocks go into one histogram, which is then gated as a whole.
      if (together)
        together->merge(*m.blocks);
      else
        together = m.blocks;
    }
    const double albumLufs = together->integratedLufs();
    std::printf("%-8s %5.1f: album %7.3f LUFS, loudest %7.3f LUFS, true peak %6.2f dBTP\n", c.mode,
                target, albumLufs, loudest, truePeak);
    EXPECT_LE(truePeak, -1.0);
    if (c.limited) {
      // The gain stops where the album's highest peak comes to the ceiling, so that peak lies on
      // it, while the loudness stays clearly under the target.
      EXPECT_NEAR(truePeak, -1.0, 0.01);
      EXPECT_LT(albumLufs, target - 0.5);
    } else {
      // Mode "loudest" brings the loudest file to the target and leaves the others below it;
      // "together" measures the album as if it were one programme.
      EXPECT_NEAR(std::string(c.mode) == "loudest" ? loudest : albumLufs, target, 0.1);
    }
    EXPECT_EQ(ScratchFolder::namesIn(album),
              (std::vector<std::string>{"take0.wav", "take1.wav", "take2.wav"}));
    // Each file in a process of its own: the figures cross to the parent,
    // which chooses the same gain.
    if (&c == &cases.back()) {
      // c is a reference into cases, so its address tells the last case; the album folder still
      // holds that case's files to compare with.
      const fs::path isolated = folder / "isolated";
      args[2] = isolated.string();
      args.push_back("--isolate");
      const ToolRun apart = runTool(args);
      ASSERT_EQ(apart.exitCode, 0) << apart.err;
      const Json other = Json::parse(apart.out, nullptr, false);
      for (size_t k = 0; k < inputs.size(); ++k) {
        const std::string name = "take" + std::to_string(k) + ".wav";
        EXPECT_EQ(fileBytes(isolated / name), fileBytes(album / name)) << name;
        EXPECT_EQ(other["files"][k]["normalization"], document["files"][k]["normalization"]);
      }
      EXPECT_EQ(ScratchFolder::namesIn(isolated),
                (std::vector<std::string>{"take0.wav", "take1.wav", "take2.wav"}));
    }
  }
}

// A ceiling above full scale lets the gain take samples over it, which
// integer PCM clips: said, with what keeps them within it.
TEST(NormalizeTest, WarnsWhereTheCeilingLetsSamplesPassFullScale) {
  ScratchFolder folder;
  writeWav(folder / "in.wav", musicLike(48000, 2.0), wav::Encoding::Float32);
  const Rendered r = render(folder / "in.wav", folder / "out.wav",
                            {"--normalize-lufs", "-8", "--max-true-peak", "3", "--bits", "16"});
  ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
  // Decibels add, so the peak before the gain plus the gain is the peak after it: -2 dBTP and 3.5
  // dB would make 1.5, over full scale. Without this the warning would have no cause.
  EXPECT_GT(r.file["normalization"]["unscaledTruePeakDbtp"].get<double>() +
                r.file["normalization"]["gainDb"].get<double>(),
            0.0);
  EXPECT_NE(r.run.err.find("over full scale, where integer PCM clips; a --max-true-peak of 0 or "
                           "under keeps every sample within it"),
            std::string::npos)
      << r.run.err;
}

// A manifest's jobs as an album: one gain, which each job's journal line gives.
TEST(NormalizeTest, ManifestAlbumJournalsItsGain) {
  ScratchFolder folder;
  // The two files lie far apart in loudness and would need different gains on their own, so equal
  // gains below show that the album's was used.
  writeWav(folder / "loud.wav", speechLike(48000, 2.0), wav::Encoding::Float32);
  writeWav(folder / "quiet.wav", sine(48000, 2.0, 440.0, -40.0), wav::Encoding::Float32);
  {
    // The block ends the stream's life, which writes the manifest out before the tool opens it.
    std::ofstream manifest(folder / "jobs.jsonl");
    manifest << R"({"in": "loud.wav", "out": "out/loud.wav"})"
                "\n"
             << R"({"in": "quiet.wav", "out": "out/quiet.wav", "set": {"hell": 0.2}})"
                "\n";
  }
  const ToolRun run =
      runTool({"render", "--manifest", (folder / "jobs.jsonl").string(), "--status",
               (folder / "status.jsonl").string(), "--album", "--normalize-lufs", "-20", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Json document = Json::parse(run.out, nullptr, false);
  std::ifstream status(folder / "status.jsonl");
  std::vector<double> gains;
  for (std::string line; std::getline(status, line);) {
    const Json entry = Json::parse(line);
    if (!entry.contains("job")) continue;  // a temporary file's line
    EXPECT_EQ(entry["result"], "rendered");
    gains.push_back(entry["gainDb"].get<double>());
  }
  ASSERT_EQ(gains.size(), 2u);
  EXPECT_EQ(gains[0], gains[1]);
  // The journal and the JSON document have to give the same number, with no tolerance for rounding
  // in either.
  EXPECT_EQ(gains[0], document["files"][0]["normalization"]["gainDb"].get<double>());
  EXPECT_EQ(ScratchFolder::namesIn(folder / "out"),
            (std::vector<std::string>{"loud.wav", "quiet.wav"}));
}

// A file the gate sees nothing of is written as it comes, with a note; so is
// every file of an album of them.
TEST(NormalizeTest, WritesSilenceAndShortFilesWithoutGain) {
  ScratchFolder folder;
  Audio silence = sine(48000, 2.0, 1000.0, -20.0);
  for (auto& c : silence.channels) std::fill(c.begin(), c.end(), 0.0);
  writeWav(folder / "silence.wav", silence, wav::Encoding::Float32);
  // The gate works on blocks of 400 ms, 19200 frames at 48000 Hz, and 0.3 s is 14400 frames, so
  // not one block fills.
  writeWav(folder / "short.wav", sine(48000, 0.3, 1000.0, -20.0), wav::Encoding::Float32);
  writeWav(folder / "long.wav", sine(48000, 1.0, 1000.0, -20.0), wav::Encoding::Float32);
  // And an output of samples that are not numbers, which has no loudness.
  const std::string nonfinite = fixturePath(TARNWICK_NONFINITE_PLUGIN_FILE_NAME).string();
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"silence", {}}, {"short", {}}, {"long", {"--plugin", nonfinite}}};
  for (const auto& [name, plugin] : cases) {
    SCOPED_TRACE(name + (plugin.empty() ? "" : " through the plug-in of NaN"));
    const fs::path in = folder / (name + ".wav");
    // The plug-in goes into both lists, so that equal bytes below mean that normalization changed
    // nothing, whatever the plug-in puts out.
    std::vector<std::string> plainOptions = plugin, options = plugin;
    plainOptions.push_back("--quiet");
    options.insert(options.end(), {"--normalize-lufs", "-16"});
    const Rendered plain = render(in, folder / "plain.wav", plainOptions);
    const Rendered r = render(in, folder / "out.wav", options);
    ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
    EXPECT_FALSE(r.file["normalization"]["applied"].get<bool>());
    EXPECT_EQ(r.file["normalization"]["gainDb"], 0.0);
    EXPECT_NE(r.run.err.find("written without gain"), std::string::npos) << r.run.err;
    EXPECT_EQ(fileBytes(folder / "out.wav"), fileBytes(folder / "plain.wav"));
  }
  const ToolRun album =
      runTool({"render", "-o", (folder / "album").string(), "--album", "--normalize-lufs", "-16",
               "--quiet", (folder / "short.wav").string(), (folder / "silence.wav").string()});
  ASSERT_EQ(album.exitCode, 0) << album.err;
  // The note is given even under --quiet, and the run still counts as a success.
  EXPECT_NE(album.err.find("written without gain"), std::string::npos) << album.err;
}

// In a process of its own, a file is normalised as in the tool's: the same
// bytes and figures.
TEST(NormalizeTest, IsolatedRenderGivesTheSameOutputAndFigures) {
  ScratchFolder folder;
  writeWav(folder / "in.wav", musicLike(48000, 2.0), wav::Encoding::Float32);
  const Rendered alone =
      render(folder / "in.wav", folder / "alone.wav", {"--normalize-lufs", "-14"});
  const Rendered isolated =
      render(folder / "in.wav", folder / "isolated.wav", {"--normalize-lufs", "-14", "--isolate"});
  ASSERT_EQ(alone.run.exitCode, 0) << alone.run.err;
  ASSERT_EQ(isolated.run.exitCode, 0) << isolated.run.err;
  // The bytes agree only if the gain is the same to the precision of the samples, so the figures
  // must not lose digits on their way between the processes.
  EXPECT_EQ(fileBytes(folder / "alone.wav"), fileBytes(folder / "isolated.wav"));
  EXPECT_EQ(alone.file["normalization"], isolated.file["normalization"]);
  EXPECT_EQ(alone.file["out"]["loudness"], isolated.file["out"]["loudness"]);
}

// A render that fails while the plug-in's output is kept leaves nothing:
// not at the file-size limit, nor where the plug-in kills its process.
TEST(NormalizeTest, LeavesNoFileWhenTheRenderFails) {
  ScratchFolder folder;
  Audio in = sine(48000, 2.0, 1000.0, -20.0);
  writeWav(folder / "in.wav", in, wav::Encoding::Float32);
  // The sine peaks at 0.1, so no other sample is 0.125. in.wav was written before this line and
  // lacks the cue.
  in.channels[0][60000] = 0.125;  // the unruly plug-in's cue to crash
  writeWav(folder / "crash.wav", in, wav::Encoding::Float32);
  struct Case {
    std::vector<std::string> args;
    // In bytes. Two seconds of stereo at 48000 Hz are 192000 samples, so 200000 bytes run out at
    // little more than one byte a sample. The crash case has 0, as size plays no part in it.
    uint64_t fileSizeLimit;
    std::string message;
  };
  const std::string unruly = fixturePath(TARNWICK_UNRULY_PLUGIN_FILE_NAME).string();
  const std::vector<Case> cases = {
      {{(folder / "in.wav").string(), (folder / "out.wav").string()},
       200000,
       "cannot write the temporary file"},
      {{(folder / "crash.wav").string(), "-o", (folder / "dir").string(), "--isolate", "--plugin",
        unruly},
       0,
       "crashed"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render", "--normalize-lufs", "-16"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunOptions options;
    options.fileSizeLimit = c.fileSizeLimit;
    const ToolRun run = runTool(args, options);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // The folder named by -o may stay, but the next check asks that it be empty.
  EXPECT_EQ(folder.files(), (std::vector<std::string>{"crash.wav", "dir", "in.wav"}));
  EXPECT_TRUE(ScratchFolder::namesIn(folder / "dir").empty());
}

TEST(NormalizeTest, RefusesWhatItCannotDoNamingTheOption) {
  ScratchFolder folder;
  writeWav(folder / "in.wav", sine(48000, 1.0, 1000.0, -20.0), wav::Encoding::Float32);
  const std::string in = (folder / "in.wav").string(), out = (folder / "out.wav").string();
  const std::string dir = (folder / "dir").string();
  // Standard output is among the refused because the gain is known only once the whole output has
  // been measured, too late for samples already sent on.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{in, out, "--normalize-lufs", "-16", "--album"}, "--album takes the files of -o DIR"},
      {{in, "-o", dir, "--album"}, "--album needs --normalize-lufs"},
      {{in, "-o", dir, "--normalize-lufs", "-16", "--album-mode", "loudest"},
       "--album-mode loudest is for --album"},
      {{in, "-", "--normalize-lufs", "-16"}, "--normalize-lufs measures the whole output"},
      {{in, out, "--normalize-lufs", "-16", "--album-mode", "first"}, "takes together or loudest"},
  };
  for (const auto& [options, message] : cases) {
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun run = runTool(args);
    // 2 stands for a command line that is refused, as against the 1 of a render that fails.
    EXPECT_EQ(run.exitCode, 2) << message;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  }
  // Neither out.wav nor dir exists, so the refusal comes before any output is opened.
  EXPECT_EQ(folder.files(), std::vector<std::string>{"in.wav"});
}

}  // namespace
}  // namespace tarnwick::testing
