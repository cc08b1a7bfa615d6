/*
 * Draws one line on standard error that is written over in place with a carriage return. Callers
 * report progress through update as often as they like; it draws only once the delay has passed
 * and at most once per redraw interval. finish blanks the line and must come before other output
 * to the terminal; the destructor calls it too, so an exception leaves no bar behind.
 */
#include "tools/progress.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/decimal_text.h"

namespace tarnwick::tools {
namespace {

constexpr auto kDelay = std::chrono::milliseconds(1000);
constexpr auto kRedraw = std::chrono::milliseconds(150);
constexpr int kBarWidth = 30;
// Has to cover the longest line drawn. The bar line takes 49 columns before its counts, which
// leaves 23 for them.
constexpr int kLineWidth = 72;

}  // namespace

bool standardErrorIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

ProgressBar::ProgressBar(int64_t totalFrames, int32_t sampleRate, bool enabled, size_t files)
    : total_(totalFrames),
      rate_(sampleRate),
      enabled_(enabled),
      files_(files),
      start_(Clock::now()) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(int64_t framesDone, size_t filesDone) {
  if (!enabled_) return;
  const auto now = Clock::now();
  // The redraw interval applies only while a line is shown, so after finish the next update draws
  // at once.
  if (now - start_ < kDelay || (shown_ && now - lastDraw_ < kRedraw)) return;
  lastDraw_ = now;
  shown_ = true;
  const double seconds = rate_ > 0 ? double(framesDone) / rate_ : 0.0;
  char after[64];
  if (files_ > 1) {
    std::snprintf(after, sizeof after, "%llu of %llu files",
                  static_cast<unsigned long long>(filesDone),
                  static_cast<unsigned long long>(files_));
  } else if (total_ > 0) {
    std::snprintf(after, sizeof after, "%s of %s s", platform::fixedText(seconds, 1).c_str(),
                  platform::fixedText(double(total_) / rate_, 1).c_str());
  } else {
    std::fprintf(stderr, "\rrendering  %s s", platform::fixedText(seconds, 1).c_str());
    std::fflush(stderr);
    return;
  }
  // Without the frames of every file known, a batch's files count.
  const double fraction = total_ <= 0            ? double(filesDone) / double(files_)
                          : framesDone >= total_ ? 1.0
                                                 : double(framesDone) / double(total_);
  char bar[kBarWidth + 1];
  // Rounds down, so the last mark appears only at the full fraction: 0.99 of 30 gives 29.
  const int filled = static_cast<int>(fraction * kBarWidth);
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  std::fprintf(stderr, "\rrendering [%s] %3d%%  %s", bar, static_cast<int>(fraction * 100.0),
               after);
  std::fflush(stderr);
}

void ProgressBar::finish() {
  if (!shown_) return;
  // Prints an empty string padded to the line's width, then returns to column one.
  std::fprintf(stderr, "\r%*s\r", kLineWidth, "");
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace tarnwick::tools
