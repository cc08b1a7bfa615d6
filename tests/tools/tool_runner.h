#pragma once
// Runs the built tarnwick executable as a user would, and makes and reads the
// audio files the tests hand it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "files/wav_file.h"

namespace tarnwick::testing {

struct ToolRun {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// The tool and our plug-in, both beside the test program.
std::filesystem::path toolPath();
std::filesystem::path ourPluginPath();

// Runs the tool with the arguments, standard input empty.
ToolRun runTool(const std::vector<std::string>& args);

// A folder of its own for one test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }
  // The names of the files in the folder, sorted.
  std::vector<std::string> files() const;

 private:
  std::filesystem::path path_;
};

// Audio as channels of doubles.
struct Audio {
  int32_t sampleRate = 44100;
  std::vector<std::vector<double>> channels;
  int64_t frames() const { return channels.empty() ? 0 : static_cast<int64_t>(channels[0].size()); }
};

// A test signal: a chord of sines and some noise, different per channel, in
// the 32-bit float values it will be stored as.
Audio testSignal(int32_t sampleRate, int channels, int64_t frames, uint32_t seed = 1);

void writeWav(const std::filesystem::path& path, const Audio& audio, wav::Encoding encoding);
Audio readWav(const std::filesystem::path& path, wav::Encoding* encoding = nullptr);

// Reads a whole file's bytes.
std::vector<uint8_t> fileBytes(const std::filesystem::path& path);

// The lines of text that start with start, in order.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& start);

}  // namespace tarnwick::testing
