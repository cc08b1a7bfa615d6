#pragma once
// Audio files as the tool sees them: a reader that delivers interleaved doubles
// at the file's rate, and a writer that takes them back in a chosen format.
// Linux builds use libsndfile (WAV, AIFF, FLAC, Ogg and the rest it knows); the
// Windows builds have only the tool's own WAV code.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::files {

// A container and a sample encoding, in the backend's own codes.
struct AudioFormat {
  int container = 0;
  int encoding = 0;
};

// "WAV, 16-bit PCM" and the like.
std::string describeFormat(const AudioFormat& format);

// The formats that output file extensions name, for --help and messages.
std::string knownOutputExtensions();

class AudioReader {
 public:
  virtual ~AudioReader() = default;
  virtual int32_t sampleRate() const = 0;
  virtual int channels() const = 0;
  // The frames the file holds, or -1 where it does not say.
  virtual int64_t frames() const = 0;
  // The frames its header announces, for the formats whose header states an
  // exact length (WAV, AIFF, FLAC with a non-zero total); -1 for the others.
  // A file that delivers fewer was cut short or is corrupt.
  virtual int64_t announcedFrames() const = 0;
  // True for a WAV file whose data chunk claims more than the file holds:
  // the one case where reading to the end of the file is still taken.
  virtual bool headerOverstatesLength() const = 0;
  virtual AudioFormat format() const = 0;
  // Up to frames interleaved frames, from -1 to 1 for PCM; fewer only at the
  // end, or after a read error.
  virtual int64_t read(double* interleaved, int64_t frames) = 0;
  // The read error the decoder reported when a read came short, or "".
  virtual std::string readError() const = 0;
};

class AudioWriter {
 public:
  virtual ~AudioWriter() = default;
  virtual bool write(const double* interleaved, int64_t frames) = 0;
  // Completes the file; false, with a reason in error, if anything failed.
  virtual bool close(std::string& error) = 0;
};

std::unique_ptr<AudioReader> openAudio(const std::string& path, std::string& error);

// What an output's format is asked to be, as the command line gives it; ""
// for what it leaves to the extension and the input.
struct OutputRequest {
  // A format's name as an extension spells it (any case): "wav", "flac",
  // "aiff", "ogg", ... It decides the container whatever outPath's
  // extension says.
  std::string format;
  // "16" or "24" for integer PCM, "32" or "64" for float.
  std::string bits;
};

// The format to write outPath in. The container is the one the request
// names, else the one outPath's extension names, else the input's. The
// encoding is the one the request's bits name, else the input's where the
// container holds it and the closest one it holds otherwise. An output
// written straight through as it is made (a FIFO, a device, standard output;
// see OutputFile::direct()) is WAV, the one format whose header can be
// written before the audio, in the WAV writer's encodings; `straightThrough`
// then says what it is ("a FIFO", "standard output"), and is empty for a file.
// False, with a reason naming the option or extension at fault, for a name
// that names no format this build writes, bits that name no sample format,
// and a container that cannot hold the bits asked for. Usage errors all.
bool outputFormatFor(const AudioFormat& input, const std::string& outPath,
                     const OutputRequest& request, const std::string& straightThrough,
                     AudioFormat& output, std::string& error);

std::unique_ptr<AudioWriter> createAudio(const std::string& path, const AudioFormat& format,
                                         int32_t sampleRate, int channels, std::string& error);

// A writer for an output written straight through, in a format that
// outputFormatFor() gave it: the header goes first, with the sizes of
// `frames` frames (-1 when the length is not known).
std::unique_ptr<AudioWriter> createAudioStream(std::FILE* stream, const AudioFormat& format,
                                               int32_t sampleRate, int channels, int64_t frames,
                                               std::string& error);

// The extension of a path, lower-cased and without its dot; "" if it has none.
std::string extensionOf(const std::string& path);
// True for the extensions that name WAV.
bool isWavExtension(const std::string& extension);

}  // namespace tarnwick::files
