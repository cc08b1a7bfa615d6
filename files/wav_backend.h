#pragma once
// Between the audio backends and our own WAV code: each backend says how its
// formats map onto the WAV writer's encodings, and both wrap the writer alike.

#include <memory>

#include "files/audio_file.h"

namespace tarnwick::wav {
class Writer;
enum class Encoding;
}  // namespace tarnwick::wav

namespace tarnwick::files {

// WAV in the encoding of the WAV writer nearest to the input's.
AudioFormat wavStreamFormat(const AudioFormat& input);
// The WAV writer's encoding of a format that wavStreamFormat gave.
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
