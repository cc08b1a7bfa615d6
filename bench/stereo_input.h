#pragma once
// The benchmarks' inputs: a stereo WAV file of a given length, its samples
// from a function of the frame, written block by block through the tool's
// own audio files (so a file of any length takes little memory).

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "files/audio_file.h"

namespace tarnwick::bench {

// sample(frame, left, right) gives each frame's two samples; exits with a
// message if the file cannot be written.
template <typename Sample>
void writeStereoWav(const std::string& path, int32_t rate, int encoding, int64_t frames,
                    Sample sample) {
  std::string error;
  std::unique_ptr<files::AudioWriter> writer =
      files::createAudio(path, {SF_FORMAT_WAV, encoding}, rate, 2, error);
  constexpr int64_t kBlock = 65536;
  std::vector<double> block(2 * kBlock);
  bool ok = writer != nullptr;
  for (int64_t at = 0; ok && at < frames; at += kBlock) {
    const int64_t n = std::min(kBlock, frames - at);
    for (int64_t i = 0; i < n; ++i)
      sample(at + i, block[static_cast<size_t>(2 * i)], block[static_cast<size_t>(2 * i + 1)]);
    ok = writer->write(block.data(), n);
  }
  // Closing says why a write failed.
  if (writer && !writer->close(error)) ok = false;
  if (!ok) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(),
                 error.empty() ? "a write failed" : error.c_str());
    std::exit(1);
  }
}

}  // namespace tarnwick::bench
