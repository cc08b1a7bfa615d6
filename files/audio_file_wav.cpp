// Audio files through the tool's own WAV code, for builds without libsndfile.
#include <algorithm>

#include "files/audio_file.h"
#include "files/backend.h"
#include "files/wav_file.h"

namespace tarnwick::files {
namespace {

// Puts wav::Reader and wav::Writer behind the tool's audio interfaces, with WAV as the one
// container. An AudioFormat's encoding is here a wav::Encoding cast to int, so formats pass
// between WavReader::format(), the choice of an output's format and createAudio() by plain casts.
// The container's code must not be 0, which containerNamed() returns for an unknown name.
constexpr int kWav = 1;

class WavReader final : public AudioReader {
 public:
  // The reader must not be null, as the methods use it unchecked; openAudio() makes sure of that.
  explicit WavReader(std::unique_ptr<wav::Reader> reader) : reader_(std::move(reader)) {}
  int32_t sampleRate() const override { return reader_->info().sampleRate; }
  int channels() const override { return reader_->info().channels; }
  int64_t frames() const override { return reader_->info().frames; }
  int64_t announcedFrames() const override { return reader_->info().declaredFrames; }
  // A header that declares 1000 frames over 600 held gives true; equal counts, or a declared -1,
  // give false.
  bool headerOverstatesLength() const override {
    return reader_->info().declaredFrames > reader_->info().frames;
  }
  AudioFormat format() const override { return {kWav, static_cast<int>(reader_->info().encoding)}; }
  int64_t read(double* interleaved, int64_t frames) override {
    return reader_->read(interleaved, frames);
  }
  std::string readError() const override { return reader_->error(); }

 private:
  std::unique_ptr<wav::Reader> reader_;
};

}  // namespace

std::string describeFormat(const AudioFormat& format) {
  return std::string("WAV, ") + wav::encodingName(static_cast<wav::Encoding>(format.encoding));
}

std::string knownOutputExtensions() { return "wav wave (this build has WAV only)"; }

std::unique_ptr<AudioReader> openAudio(const std::string& path, std::string& error) {
  auto reader = wav::Reader::open(path, error);
  if (!reader) return nullptr;
  return std::make_unique<WavReader>(std::move(reader));
}

// Expects the name in lower case already, as outputFormatFor() passes it.
int containerNamed(const std::string& name) { return isWavExtension(name) ? kWav : 0; }

std::string unknownFormatName(const std::string& name) {
  const std::vector<std::string>& others = namesOfLinuxOnlyFormats();
  // Tells a real format that this build lacks ("flac") from a name that is no format at all.
  if (std::find(others.begin(), others.end(), name) != others.end())
    return "this build writes WAV only; the Linux build writes '" + name + "' with libsndfile";
  return "no audio format has that name (this build writes WAV only: wav, wave)";
}

std::string containerName(int) { return "WAV"; }

std::string refusedContainer(int) { return {}; }

// The WAV writer holds each of its encodings.
bool holds(int container, int) { return container == kWav; }

// The input's encoding comes from this same WAV code, so it fits as it is and no fallback is
// needed.
bool defaultEncoding(int container, const AudioFormat& input, const std::string&, int& encoding) {
  encoding = input.encoding;
  return container == kWav;
}

// This build's formats are the WAV writer's own.
AudioFormat wavFormat(wav::Encoding encoding) { return {kWav, static_cast<int>(encoding)}; }
// The input is already kWav with a wav::Encoding value, so nothing has to be mapped.
AudioFormat wavStreamFormat(const AudioFormat& input) { return input; }
wav::Encoding wavEncodingOf(const AudioFormat& format) {
  return static_cast<wav::Encoding>(format.encoding);
}

std::unique_ptr<AudioWriter> createAudio(const std::string& path, const AudioFormat& format,
                                         int32_t sampleRate, int channels, std::string& error) {
  wav::Info info;
  info.sampleRate = sampleRate;
  info.channels = channels;
  info.encoding = static_cast<wav::Encoding>(format.encoding);
  auto writer = wav::Writer::create(path, info, error);
  if (!writer) return nullptr;
  return std::make_unique<WavWriter>(std::move(writer));
}

}  // namespace tarnwick::files
