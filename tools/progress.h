#pragma once
// A progress bar on standard error for long renders: shown only when standard
// error is a terminal and the work has taken more than about a second, redrawn
// a few times a second, and wiped when the work ends.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tarnwick::tools {

class ProgressBar {
 public:
  // total is the frame count, or -1 if unknown (then only the seconds show).
  // Over several files the bar counts the frames of all of them and shows
  // how many files are done; sampleRate is then not used.
  ProgressBar(int64_t totalFrames, int32_t sampleRate, bool enabled, size_t files = 1);
  ~ProgressBar();
  void update(int64_t framesDone, size_t filesDone = 0);
  // Wipes the bar; the next update draws it again.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  int64_t total_;
  int32_t rate_;
  bool enabled_;
  size_t files_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
};

// True if standard error is a terminal.
bool standardErrorIsTerminal();

}  // namespace tarnwick::tools
