// What both audio backends share: extensions, and the WAV stream writer that
// outputs written straight through use on every system.
#include <cctype>

#include "files/audio_file.h"
#include "files/wav_backend.h"
#include "files/wav_file.h"

namespace tarnwick::files {

// Looks only at the last path component, with either kind of slash: "Mix.WAV" gives "wav" and
// "a.tar.gz" gives "gz", while "v1.2/take" and "take." give "".
std::string extensionOf(const std::string& path) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size())
    return {};
  // A leading dot marks a hidden file, not an extension.
  if (dot == 0 || (slash != std::string::npos && dot == slash + 1)) return {};
  std::string ext = path.substr(dot + 1);
  // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes,
  // hence the cast.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Compares exactly, so it expects the lower-cased result of extensionOf; "WAV" would not match.
bool isWavExtension(const std::string& extension) { return extension == "wav" || extension == "wave"; }

WavWriter::WavWriter(std::unique_ptr<wav::Writer> writer) : writer_(std::move(writer)) {}
WavWriter::~WavWriter() = default;

bool WavWriter::write(const double* interleaved, int64_t frames) {
  return writer_->write(interleaved, frames);
}

// Leaves error untouched on success and fills it from the underlying writer on failure.
bool WavWriter::close(std::string& error) {
  if (writer_->close()) return true;
  error = writer_->error();
  return false;
}

// A path without an extension is accepted as WAV. On refusal output keeps its old value and only
// error is set.
bool streamFormatFor(const AudioFormat& input, const std::string& outPath,
                     const std::string& destination, AudioFormat& output, std::string& error) {
  const std::string ext = extensionOf(outPath);
  if (!ext.empty() && !isWavExtension(ext)) {
    error = destination + ", which takes WAV only: its header is the one that can be written "
            "before the audio, and '." + ext + "' names another format";
    return false;
  }
  output = wavStreamFormat(input);
  return true;
}

std::unique_ptr<AudioWriter> createAudioStream(std::FILE* stream, const AudioFormat& format,
                                               int32_t sampleRate, int channels, int64_t frames,
                                               std::string& error) {
  wav::Info info;
  info.sampleRate = sampleRate;
  info.channels = channels;
  info.encoding = wavEncodingOf(format);
  // The stream writer can fail to start; the caller then gets null and no WavWriter is made around
  // it.
  auto writer = wav::Writer::stream(stream, info, frames, error);
  if (!writer) return nullptr;
  return std::make_unique<WavWriter>(std::move(writer));
}

}  // namespace tarnwick::files
