// The Linux build's audio files: libsndfile's formats in and out, and the
// tool's own WAV code (which the Windows builds use) agreeing with libsndfile.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <functional>
#include <regex>

#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

// Writes the audio through libsndfile alone, so the tool's readers are tested against files its
// own writer had no part in. The format word combines container and encoding, for example
// SF_FORMAT_WAV | SF_FORMAT_PCM_16. The channels must all be as long as frames() says, since each
// one is indexed up to that count.
void writeWithSndfile(const std::filesystem::path& path, const Audio& audio, int format) {
  SF_INFO info = {};
  // For writing, sf_open takes rate, channel count and format from info, so they must be set
  // before the call.
  info.samplerate = audio.sampleRate;
  info.channels = static_cast<int>(audio.channels.size());
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  // A failed assertion returns from this helper only; the calling test carries on and then fails
  // at its next step on the file.
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  // As the tool writes: without clipping, libsndfile scales PCM by 2^31 - 1,
  // and many values come out a step low.
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // libsndfile wants the samples frame by frame: stereo goes in as left 0, right 0, left 1, right
  // 1 and so on.
  std::vector<double> interleaved;
  for (int64_t n = 0; n < audio.frames(); ++n)
    for (const auto& c : audio.channels) interleaved.push_back(c[static_cast<size_t>(n)]);
  // The writef call counts frames, not samples, so 2000 stereo frames are 4000 doubles in and 2000
  // back.
  EXPECT_EQ(sf_writef_double(f, interleaved.data(), audio.frames()), audio.frames());
  // Closing completes the header and flushes the data; the file must not be read before this.
  sf_close(f);
}

// Decodes a whole file with libsndfile into one vector per channel. If the file does not open, the
// test is marked failed, the audio comes back empty and *format keeps the caller's value.
Audio readWithSndfile(const std::filesystem::path& path, int* format = nullptr) {
  // For reading, libsndfile expects the format field to be zero and fills in the rest from the
  // header.
  SF_INFO info = {};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  Audio audio;
  if (!f) {
    // ASSERT macros need a void function, so the failure is recorded here and the return written
    // out.
    ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
    return audio;
  }
  if (format) *format = info.format;
  std::vector<double> interleaved(static_cast<size_t>(info.frames * info.channels));
  sf_readf_double(f, interleaved.data(), info.frames);
  sf_close(f);
  audio.sampleRate = info.samplerate;
  audio.channels.assign(static_cast<size_t>(info.channels), {});
  // Undoes the interleaving: with two channels, samples 0, 2, 4 go to channel 0 and 1, 3, 5 to
  // channel 1.
  for (size_t i = 0; i < interleaved.size(); ++i)
    audio.channels[i % static_cast<size_t>(info.channels)].push_back(interleaved[i]);
  return audio;
}

// A signal both sides store exactly in every encoding: values on the 16-bit grid.
Audio gridSignal(int channels) {
  Audio audio = testSignal(48000, channels, 2000);
  // For example 0.3 becomes 9830 / 32768 = 0.29998779296875. The divisor is a power of two, so the
  // float encodings hold the result exactly too. This needs values below 1.0, as 32768 does not
  // fit in 16 bits.
  for (auto& c : audio.channels)
    for (double& v : c) v = std::round(v * 32768.0) / 32768.0;
  return audio;
}

// Each reads what the other writes; that both write PCM alike, byte for byte,
// is for tests/files/wav_writer_test.cpp to show.
TEST(WavFileTest, AgreesWithLibsndfileBothWays) {
  const struct {
    wav::Encoding ours;
    int theirs;
  } encodings[] = {{wav::Encoding::Pcm16, SF_FORMAT_PCM_16},
                   {wav::Encoding::Pcm24, SF_FORMAT_PCM_24},
                   {wav::Encoding::Pcm32, SF_FORMAT_PCM_32},
                   {wav::Encoding::Float32, SF_FORMAT_FLOAT},
                   {wav::Encoding::Float64, SF_FORMAT_DOUBLE}};
  for (int channels : {1, 2}) {
    const Audio audio = gridSignal(channels);
    for (const auto& e : encodings) {
      SCOPED_TRACE(std::string(wav::encodingName(e.ours)) + ", " + std::to_string(channels) +
                   " channels");
      ScratchFolder dir;
      writeWav(dir / "ours.wav", audio, e.ours);
      int format = 0;
      const Audio byThem = readWithSndfile(dir / "ours.wav", &format);
      // The whole format word is compared, so this also requires the tool's header to be read as
      // plain WAV, not as extensible.
      EXPECT_EQ(format, SF_FORMAT_WAV | e.theirs);
      // Exact equality of doubles, with no tolerance, works only because the samples lie on the
      // 16-bit grid.
      EXPECT_EQ(byThem.channels, audio.channels);
      // Their plain and extensible headers both read back.
      for (int container : {SF_FORMAT_WAV, SF_FORMAT_WAVEX}) {
        writeWithSndfile(dir / "theirs.wav", audio, container | e.theirs);
        wav::Encoding encoding;
        const Audio byUs = readWav(dir / "theirs.wav", &encoding);
        EXPECT_EQ(encoding, e.ours);
        EXPECT_EQ(byUs.sampleRate, 48000);
        EXPECT_EQ(byUs.channels, audio.channels) << "container " << container;
      }
    }
  }
}

TEST(RenderFormatsTest, OutputFormatFollowsTheExtensionAndTheOptions) {
  // The rows cover a container named by the extension, by --format where the extension is unknown,
  // and taken from the input where there is none. Without --bits the PCM encoding carries over,
  // float input becomes 24-bit in FLAC, and Vorbis input becomes float in WAV.
  const struct {
    const char* in;
    int inFormat;
    const char* out;
    std::vector<std::string> options;
    int expected;  // container and encoding of the output
  } cases[] = {
      {"in.flac",
       SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
       "out.wav",
       {},
       SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"in.wav",
       SF_FORMAT_WAV | SF_FORMAT_FLOAT,
       "out.flac",
       {},
       SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {"in.aiff",
       SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
       "out.aif",
       {},
       SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
      {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "out.wav", {}, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "out", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"in.wav",
       SF_FORMAT_WAV | SF_FORMAT_FLOAT,
       "out.flac",
       {"--bits", "16"},
       SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"in.wav",
       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       "out.take1",
       {"--format", "aiff", "--bits", "32"},
       SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
      {"in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "out.opus", {}, SF_FORMAT_OGG | SF_FORMAT_OPUS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " to " + c.out);
    ScratchFolder dir;
    const Audio in = gridSignal(2);
    writeWithSndfile(dir / c.in, in, c.inFormat);
    std::vector<std::string> args{"render", (dir / c.in).string(), (dir / c.out).string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = runTool(args);
    // Stops the test here, since without a successful render there is no output to open.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int format = 0;
    const Audio out = readWithSndfile(dir / c.out, &format);
    EXPECT_EQ(format, c.expected);
    EXPECT_EQ(out.sampleRate, 48000);
    EXPECT_EQ(out.channels.size(), 2u);
    // Only the length is compared, not the samples, because Vorbis and Opus do not return them
    // exactly. The lossy codecs must still give back all 2000 frames.
    EXPECT_EQ(out.frames(), in.frames());
  }
}

// A file that ends early or has a corrupt block is no complete input: where
// libsndfile reports an error, or a header states an exact length that the
// file falls short of, the render fails. The one leniency is a WAV file whose
// data chunk claims more than the file holds: it is rendered to its end.
TEST(RenderFormatsTest, ShortOrCorruptInputIsNoCompleteInput) {
  constexpr int64_t kFrames = 44100;
  // The frame counts follow from the sizes. 44100 stereo 16-bit frames take 176400 bytes; with a
  // 44-byte WAV header, 40 % of the file is 70577 bytes, which leaves (70577 - 44) / 4 = 17633
  // whole frames. AIFF's 54-byte header gives (70581 - 54) / 4 = 17631.
  const struct {
    const char* name;
    const char* file;
    int format;
    // Changes the encoded file's bytes in place; the whole-file rows leave them alone as a
    // control.
    std::function<void(std::vector<uint8_t>&)> damage;
    int exitCode;
    const char* message;  // a regular expression; IN stands for the input's name
  } cases[] = {
      {"FLAC cut at 40 %", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
       [](std::vector<uint8_t>& b) { b.resize(b.size() * 4 / 10); }, 1,
       "cannot read IN: flac decoder lost sync after [0-9]+ of 44100 frames\n"},
      {"FLAC with a corrupt block", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
       [](std::vector<uint8_t>& b) { b[b.size() / 2] ^= 1; }, 1,
       "cannot read IN: unknown error in flac decoder after [0-9]+ of 44100 frames\n"},
      {"AIFF cut at 40 %", "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
       [](std::vector<uint8_t>& b) { b.resize(b.size() * 4 / 10); }, 1,
       "cannot read IN: the file ends early after 17631 of 44100 frames\n"},
      {"AIFF-C cut at 40 %", "in.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT,
       [](std::vector<uint8_t>& b) { b.resize(b.size() * 4 / 10); }, 1,
       "cannot read IN: the file ends early after [0-9]+ of 44100 frames\n"},
      {"WAV cut at 40 %", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       [](std::vector<uint8_t>& b) { b.resize(b.size() * 4 / 10); }, 0,
       "warning: IN is shorter than its header says: 17633 of 44100 frames\n"},
      {"extensible WAV cut at 40 %", "in.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT,
       [](std::vector<uint8_t>& b) { b.resize(b.size() * 4 / 10); }, 0,
       "warning: IN is shorter than its header says: [0-9]+ of 44100 frames\n"},
      {"whole FLAC", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, [](std::vector<uint8_t>&) {}, 0,
       "^$"},
      {"whole AIFF", "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, [](std::vector<uint8_t>&) {}, 0,
       "^$"},
  };
  // One second at 44100 Hz, which is where the "of 44100 frames" in the messages comes from. The
  // rounding matches gridSignal, whose rate and length are fixed at other values.
  Audio audio = testSignal(44100, 2, kFrames);
  for (auto& c : audio.channels)
    for (double& v : c) v = std::round(v * 32768.0) / 32768.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    writeWithSndfile(dir / c.file, audio, c.format);
    std::vector<uint8_t> bytes = fileBytes(dir / c.file);
    c.damage(bytes);
    {
      // Mode "wb" empties the file first, so a shortened byte vector really gives a shorter file.
      std::FILE* f = std::fopen((dir / c.file).c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      // Must come before the tool runs, or bytes still in the stream's buffer would be missing
      // from its input.
      std::fclose(f);
    }
    const std::string in = (dir / c.file).string();
    // The WAV rows expect their warning even with --quiet.
    const ToolRun run = runTool({"render", in, (dir / "out.wav").string(), "--quiet"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    std::string pattern = c.message;
    const size_t at = pattern.find("IN");
    // Only the first IN is replaced, and "^$" has none. The path becomes part of the regular
    // expression, where a dot matches any character, itself included.
    if (at != std::string::npos) pattern.replace(at, 2, in);
    EXPECT_TRUE(std::regex_search(run.err, std::regex(pattern))) << pattern << "\nin:\n" << run.err;
    // Success must leave an output file, and a failed render must leave none, not even a partial
    // one.
    EXPECT_EQ(fs::exists(dir / "out.wav"), c.exitCode == 0);
  }
}

}  // namespace
}  // namespace tarnwick::testing
