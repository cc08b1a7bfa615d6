#pragma once
// An independent measurement of a file's loudness: ffmpeg's ebur128 filter
// (Debian's ffmpeg, which scripts/install-deps.sh installs). The tests that
// use it define TARNWICK_FFMPEG as the program's path, empty where none was
// found: a missing one fails under CI and on Debian, and is skipped elsewhere.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/support/packaged_tools.h"

namespace tarnwick::testing {

struct FfmpegFigures {
  double integratedLufs = NAN, loudnessRangeLu = NAN, truePeakDbtp = NAN;
};

// The number after the last "key" in text, NaN if there is none.
inline double lastValueAfter(const std::string& text, const std::string& key) {
  const size_t at = text.rfind(key);
  if (at == std::string::npos) return NAN;
  std::istringstream rest(text.substr(at + key.size()));
  double value = NAN;
  rest >> value;
  return value;
}

// ffmpeg's figures of a file: integrated loudness and range from the
// filter's last metadata, which give them to 0.001, and the true peak from
// its summary (to 0.1 dB; the metadata give it linearly to 0.001 only).
// NaN for what ffmpeg did not give; log gets what it printed.
inline FfmpegFigures ffmpegFigures(const std::filesystem::path& file, std::string& log) {
  const std::filesystem::path metadata =
      file.parent_path() / (file.stem().string() + ".ebur128.txt");
  const std::string command = std::string("cd '") + file.parent_path().string() +
                              "' && '" TARNWICK_FFMPEG "' -hide_banner -nostdin -nostats -i '" +
                              file.filename().string() +
                              "' -af ebur128=peak=true:metadata=1,ametadata=mode=print:file=" +
                              metadata.filename().string() + " -f null - 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) log.append(buffer, n);
  const int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  std::ifstream in(metadata);
  const std::string frames((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::filesystem::remove(metadata);
  FfmpegFigures r;
  r.integratedLufs = lastValueAfter(frames, "lavfi.r128.I=");
  r.loudnessRangeLu = lastValueAfter(frames, "lavfi.r128.LRA=");
  const size_t truePeak = log.rfind("True peak:");
  if (truePeak != std::string::npos) r.truePeakDbtp = lastValueAfter(log.substr(truePeak), "Peak:");
  return r;
}

// Whether ffmpeg is here; a failure where it is expected and missing.
inline bool ffmpegHere() {
  if (std::string(TARNWICK_FFMPEG).empty()) {
    if (packagedToolExpectedHere()) {
      ADD_FAILURE() << "ffmpeg not found; scripts/install-deps.sh installs it (Debian's ffmpeg)";
    }
    return false;
  }
  return true;
}

}  // namespace tarnwick::testing
