// What both audio backends share: extensions, the choice of an output's
// format, and the WAV stream writer that outputs written straight through use
// on every system.
#include <cctype>
#include <string>
#include <vector>

#include "files/audio_file.h"
#include "files/backend.h"
#include "files/wav_file.h"

namespace tarnwick::files {
namespace {

// Settles what format an output gets and puts the WAV writer behind the AudioWriter interface.
// outputFormatFor() fixes the container first and the encoding second, asking the backend through
// containerNamed(), refusedContainer(), holds() and defaultEncoding(), so that no backend's own
// codes are spelled out here. A format it gives for an output written straight through goes on to
// createAudioStream(), which maps it back with wavEncodingOf() and hands the stream's wav::Writer
// to a WavWriter. Names are matched in lower case throughout.
std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string extensionOf(const std::string& path) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of("/\\");
  // A dot before the last separator belongs to a folder ("a.b/take"), and a dot at the very end
  // has nothing after it; neither gives an extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot + 1 == path.size())
    return {};
  // A leading dot marks a hidden file, not an extension.
  if (dot == 0 || (slash != std::string::npos && dot == slash + 1)) return {};
  return lowerCase(path.substr(dot + 1));
}

bool isWavExtension(const std::string& extension) {
  return extension == "wav" || extension == "wave";
}

const std::vector<std::string>& namesOfLinuxOnlyFormats() {
  // Kept in lower case, as the names looked up here have been through lowerCase(); an entry with a
  // capital would never match.
  static const std::vector<std::string> names = {
      "aif",  "aifc", "aiff", "au",  "avr", "caf",  "flac", "htk", "iff",
      "m1a",  "mat",  "mpc",  "oga", "ogg", "opus", "paf",  "pvf", "raw",
      "rf64", "sd2",  "sds",  "sf",  "snd", "voc",  "w64",  "wve", "xi"};
  return names;
}

WavWriter::WavWriter(std::unique_ptr<wav::Writer> writer) : writer_(std::move(writer)) {}
// Defined here, where wav_file.h is included: backend.h only declares wav::Writer, and the
// unique_ptr needs the complete type to delete it.
WavWriter::~WavWriter() = default;

bool WavWriter::write(const double* interleaved, int64_t frames) {
  return writer_->write(interleaved, frames);
}

bool WavWriter::close(std::string& error) {
  // On success error is left as the caller had it; only a failure fills it.
  if (writer_->close()) return true;
  error = writer_->error();
  return false;
}

namespace {

// What --bits names: its value, and the WAV writer's encoding, which both
// backends map onto their own.
struct SampleFormat {
  const char* bits;
  wav::Encoding encoding;
};
constexpr SampleFormat kSampleFormats[] = {{"16", wav::Encoding::Pcm16},
                                           {"24", wav::Encoding::Pcm24},
                                           {"32", wav::Encoding::Float32},
                                           {"64", wav::Encoding::Float64}};

// The --bits values of those the container holds, "16 or 24".
std::string bitsHeldBy(int container) {
  std::vector<std::string> held;
  // The table's encoding goes through wavFormat() first, because holds() takes the backend's
  // codes, not wav::Encoding values.
  for (const SampleFormat& f : kSampleFormats)
    if (holds(container, wavFormat(f.encoding).encoding)) held.push_back(f.bits);
  // The first value is tested for before the last, so a single one stands alone; two give "16 or
  // 24", three "16, 24 or 32".
  std::string text;
  for (size_t i = 0; i < held.size(); ++i)
    text += (i == 0 ? "" : i + 1 == held.size() ? " or " : ", ") + held[i];
  return text;
}

}  // namespace

bool outputFormatFor(const AudioFormat& input, const std::string& outPath,
                     const OutputRequest& request, const std::string& straightThrough,
                     AudioFormat& output, std::string& error) {
  // The container, and what named it, for messages.
  const std::string ext = extensionOf(outPath);
  // Both stay empty when neither the request nor the path names a format; the messages below then
  // speak of the input's format.
  std::string name, namedBy;
  if (!request.format.empty()) {
    name = lowerCase(request.format);
    namedBy = "--format " + request.format;
  } else if (!ext.empty()) {
    name = ext;
    namedBy = "the extension '." + ext + "' of " + outPath;
  }
  // The code for WAV differs between backends, so it is taken from a format the backend builds.
  const int wavContainer = wavFormat(wav::Encoding::Pcm16).container;
  int container = straightThrough.empty() ? input.container : wavContainer;
  if (!name.empty()) {
    container = containerNamed(name);
    if (container == 0) {
      error = namedBy + ": " + unknownFormatName(name);
      return false;
    }
  }
  // Without a name the container is already WAV here, so this is reached only with namedBy filled
  // in.
  if (!straightThrough.empty() && container != wavContainer) {
    error = outPath + " is " + straightThrough +
            ", which takes WAV only: its header is the one "
            "that can be written before the audio, and " +
            namedBy + " names another format";
    return false;
  }
  // Asked after the container is settled, so an input's own container is refused as well as a
  // named one.
  const std::string refused = refusedContainer(container);
  if (!refused.empty()) {
    error = (namedBy.empty() ? "the input's format, " : namedBy + ", ") + containerName(container) +
            ": " + refused;
    return false;
  }
  // Set before the encoding is known to fit, so output counts only when the result is true.
  output.container = container;
  if (request.bits.empty()) {
    if (!straightThrough.empty()) {
      // Not defaultEncoding(): a backend's WAV may hold encodings that the stream's WAV writer
      // lacks, such as A-law, which wavStreamFormat() turns into float.
      output.encoding = wavStreamFormat(input).encoding;
      return true;
    }
    if (defaultEncoding(container, input, name, output.encoding)) return true;
    error = "cannot write stereo audio as " + containerName(container);
    return false;
  }
  const SampleFormat* asked = nullptr;
  for (const SampleFormat& f : kSampleFormats)
    if (request.bits == f.bits) asked = &f;
  if (!asked) {
    error = "--bits " + request.bits + ": give 16 or 24 for integer PCM, 32 or 64 for float";
    return false;
  }
  output.encoding = wavFormat(asked->encoding).encoding;
  if (holds(container, output.encoding)) return true;
  const std::string format =
      (namedBy.empty() ? "the input's format, " : namedBy + ", ") + containerName(container);
  // Empty for a container with none of the four sample formats, such as Ogg; then the message says
  // that --bits does not apply at all.
  const std::string held = bitsHeldBy(container);
  error = held.empty() ? format + ", takes no --bits (--bits " + request.bits + ")"
                       : "--bits " + request.bits + " (" + wav::encodingName(asked->encoding) +
                             ") does not fit " + format + ", which holds --bits " + held;
  return false;
}

std::unique_ptr<AudioWriter> createAudioStream(std::FILE* stream, const AudioFormat& format,
                                               int32_t sampleRate, int channels, int64_t frames,
                                               std::string& error) {
  wav::Info info;
  info.sampleRate = sampleRate;
  info.channels = channels;
  // Relies on a format from outputFormatFor(), whose encoding for a stream is one that the WAV
  // writer has.
  info.encoding = wavEncodingOf(format);
  auto writer = wav::Writer::stream(stream, info, frames, error);
  if (!writer) return nullptr;
  return std::make_unique<WavWriter>(std::move(writer));
}

}  // namespace tarnwick::files
