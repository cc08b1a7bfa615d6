// Our WAV writer, which the Windows builds write every file with and the
// Linux build its outputs written straight through, against the Linux
// build's writer through libsndfile: the same samples, the same bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/audio_file.h"
#include "files/backend.h"
#include "files/wav_file.h"
#include "tests/support/pcm_probe.h"

namespace tarnwick::files {
namespace {

namespace fs = std::filesystem;
namespace probe = testing::pcm_probe;

std::vector<unsigned char> bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The two files' bytes for the interleaved samples, written by both.
void expectSameFiles(const std::vector<double>& samples, wav::Encoding encoding, int channels) {
  const fs::path dir =
      fs::temp_directory_path() / ("tarnwick-wav-writer-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const int64_t frames = static_cast<int64_t>(samples.size()) / channels;
  std::string error;
  auto libsndfile =
      createAudio((dir / "theirs.wav").string(), wavFormat(encoding), 48000, channels, error);
  ASSERT_TRUE(libsndfile) << error;
  ASSERT_TRUE(libsndfile->write(samples.data(), frames));
  ASSERT_TRUE(libsndfile->close(error)) << error;
  const wav::Info info{48000, channels, encoding, 0, -1};
  auto ours = wav::Writer::create((dir / "ours.wav").string(), info, error);
  ASSERT_TRUE(ours) << error;
  ASSERT_TRUE(ours->write(samples.data(), frames));
  ASSERT_TRUE(ours->close()) << ours->error();
  const std::vector<unsigned char> theirs = bytesOf(dir / "theirs.wav"),
                                   mine = bytesOf(dir / "ours.wav");
  fs::remove_all(dir);
  ASSERT_EQ(mine.size(), theirs.size());
  const int width = wav::bytesPerSample(encoding);
  const size_t header =
      mine.size() - samples.size() * static_cast<size_t>(width) - (mine.size() & 1);
  for (size_t i = 0; i < mine.size(); ++i)
    if (mine[i] != theirs[i]) {
      if (i < header) FAIL() << "the headers differ at byte " << i;
      const size_t sample = (i - header) / static_cast<size_t>(width);
      FAIL() << "sample " << sample << " (" << samples[std::min(sample, samples.size() - 1)]
             << ") differs at byte " << i;
    }
}

const wav::Encoding kPcm[] = {wav::Encoding::Pcm16, wav::Encoding::Pcm24, wav::Encoding::Pcm32};

TEST(WavWriterTest, PcmOfEdgeValuesIsLibsndfiles) {
  // One channel of an odd count, whose data chunk is padded at 24 bits, and two.
  std::vector<double> mono = probe::edgeValues();
  if (mono.size() % 2 == 0) mono.push_back(0.25);
  std::vector<double> stereo = mono;
  stereo.push_back(-0.25);
  for (wav::Encoding encoding : kPcm) {
    SCOPED_TRACE(wav::encodingName(encoding));
    expectSameFiles(mono, encoding, 1);
    expectSameFiles(stereo, encoding, 2);
  }
}

TEST(WavWriterTest, PcmOfALongSignalIsLibsndfiles) {
  const std::vector<double> values = probe::signal(1 << 20, true);
  for (wav::Encoding encoding : kPcm) {
    SCOPED_TRACE(wav::encodingName(encoding));
    expectSameFiles(values, encoding, 2);
  }
}

}  // namespace
}  // namespace tarnwick::files
