#pragma once
// What each audio backend (libsndfile, or our own WAV code) gives the code
// both share: its containers and encodings for choosing an output's format,
// and how its formats map onto the WAV writer's encodings, which both use for
// outputs written straight through.

#include <memory>
#include <string>
#include <vector>

#include "files/audio_file.h"

namespace tarnwick::wav {
class Writer;
enum class Encoding;
}  // namespace tarnwick::wav

namespace tarnwick::files {

// The container a format's name stands for, as an extension spells it in
// lower case ("flac", "aif"); 0 where the name stands for none this build
// writes.
int containerNamed(const std::string& name);
// Why a name that containerNamed() does not know is refused.
std::string unknownFormatName(const std::string& name);
// The container's name for messages, "FLAC (Free Lossless Audio Codec)".
std::string containerName(int container);
// Why the tool writes no output in the container, though the backend
// could; "" where it does write it.
std::string refusedContainer(int container);
// True where the container holds stereo audio in the encoding.
bool holds(int container, int encoding);
// The encoding to write the container in when no sample format is asked
// for: the input's where the container holds it, else the one nearest to
// it; `name` is the format's name as given. False where the container holds
// no encoding for stereo audio.
bool defaultEncoding(int container, const AudioFormat& input, const std::string& name,
                     int& encoding);

// The formats' names that the Linux build writes and the Windows builds
// refuse, WAV's aside: those of the libsndfile that the Linux build has,
// which its tests check.
const std::vector<std::string>& namesOfLinuxOnlyFormats();

// WAV in an encoding of the WAV writer.
AudioFormat wavFormat(wav::Encoding encoding);
// WAV in the encoding of the WAV writer nearest to the input's.
AudioFormat wavStreamFormat(const AudioFormat& input);
// The WAV writer's encoding of a format that wavFormat or wavStreamFormat gave.
wav::Encoding wavEncodingOf(const AudioFormat& format);

class WavWriter final : public AudioWriter {
 public:
  explicit WavWriter(std::unique_ptr<wav::Writer> writer);
  ~WavWriter() override;
  bool write(const double* interleaved, int64_t frames) override;
  bool close(std::string& error) override;

 private:
  std::unique_ptr<wav::Writer> writer_;
};

}  // namespace tarnwick::files
