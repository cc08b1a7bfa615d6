#pragma once
// Runs the built tarnwick executable as a user would, and makes and reads the
// audio files the tests hand it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files/wav_file.h"

namespace tarnwick::testing {

struct ToolRun {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
  bool timedOut = false;
};

// How a run differs from the plain one.
struct RunOptions {
  // Standard output goes here instead of being captured (e.g. "/dev/full").
  std::string standardOutput;
  // Standard output is binary (audio): its line ends are left as they are.
  bool binaryOutput = false;
  // The tool's working folder; the test's own when empty.
  std::filesystem::path workingFolder;
  // The largest file the tool may write, in bytes (RLIMIT_FSIZE); 0 for no
  // limit. Linux only.
  uint64_t fileSizeLimit = 0;
  // A run still going after this long is killed and reported as timed out.
  int timeoutSeconds = 60;
  // The program run: a copy of the tool elsewhere; the built tool when empty.
  std::filesystem::path program;
};

// The tool and our plug-in, both beside the test program.
std::filesystem::path toolPath();
std::filesystem::path ourPluginPath();
// A test fixture module beside the test program.
std::filesystem::path fixturePath(const std::string& fileName);

// A run of the tool that has been started and not yet waited for, so that
// several can run at once.
class ToolProcess {
 public:
  ToolProcess(const std::vector<std::string>& args, const RunOptions& options = {});
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;
  // True while the tool runs.
  bool running();
#ifndef _WIN32
  // Sends the tool a signal.
  void signal(int number);
#endif
  // Waits for the end (or the time limit) and collects what the tool printed.
  // exitCode is 128 + the signal for a tool killed by a signal on Linux, the
  // exception code for a crash on Windows, and -2 after a timeout.
  ToolRun wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Runs the tool with the arguments, standard input empty.
ToolRun runTool(const std::vector<std::string>& args, const RunOptions& options = {});

// A folder of its own for one test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }
  // The names of the files in the folder, sorted.
  std::vector<std::string> files() const { return namesIn(path_); }
  static std::vector<std::string> namesIn(const std::filesystem::path& folder);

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
