/*
 * Decides how far a render goes on past the end of its input. An option's text becomes a
 * TailRequest, and tailLimit sets that against the tail the plug-in reports to give a number of
 * frames and the reason for stopping there. For an Auto tail, QuietWatch finds the frame at which
 * the output has died away, which can come before that limit. It carries its count from block to
 * block, so it has to see the blocks in order.
 */
#include "render/tail.h"

#include <algorithm>
#include <cmath>

#include "platform/decimal_text.h"

namespace tarnwick::render {

namespace {
// Rounds to the nearest frame: 0.0001 s at 44100 Hz is 4.41 frames and gives 4.
int64_t framesOf(double seconds, int32_t sampleRate) {
  return static_cast<int64_t>(std::llround(seconds * sampleRate));
}
}  // namespace

std::optional<double> tailSeconds(const std::string& text) {
  const std::optional<double> seconds = platform::parsedDecimal(text);
  // The range test is written as a negation so that a NaN, for which both comparisons are false,
  // is refused as well.
  if (!seconds || !(*seconds >= 0.0 && *seconds <= kMaxTailSeconds)) return std::nullopt;
  return seconds;
}

std::optional<TailRequest> parseTail(const std::string& text, TailRequest request) {
  if (text == "none" || text == "auto") {
    request.mode = text == "none" ? TailRequest::None : TailRequest::Auto;
    return request;
  }
  const std::optional<double> seconds = tailSeconds(text);
  if (!seconds) return std::nullopt;
  request.mode = TailRequest::Length;
  request.seconds = *seconds;
  return request;
}

std::string tailText(const TailRequest& request) {
  switch (request.mode) {
    case TailRequest::None:
      return "none";
    case TailRequest::Auto:
      return "auto";
    case TailRequest::Length:
      break;
  }
  return platform::generalText(request.seconds, 17);
}

const char* tailEndName(TailEnd end) {
  switch (end) {
    case TailEnd::Length:
      return "length";
    case TailEnd::Quiet:
      return "quiet";
    case TailEnd::Reported:
      return "reported";
    case TailEnd::NoTail:
      return "no-tail";
    case TailEnd::MaxTail:
      return "max-tail";
  }
  return "";
}

const char* tailEndWords(TailEnd end) {
  switch (end) {
    case TailEnd::Length:
      return "as asked";
    case TailEnd::Quiet:
      return "until the output was quiet";
    case TailEnd::Reported:
      return "the plug-in's own tail";
    case TailEnd::NoTail:
      return "the plug-in reports none";
    case TailEnd::MaxTail:
      return "cut at --max-tail";
  }
  return "";
}

// The level becomes a linear amplitude, about 0.0000316 for -90 dBFS, so samples are compared
// without a logarithm each. At 48000 Hz the run needed is 4800 frames; the minimum of 1 keeps a
// very low rate from asking for none, which would count as quiet before any output was seen.
QuietWatch::QuietWatch(int32_t sampleRate)
    : threshold_(std::pow(10.0, kQuietLevelDbfs / 20.0)),
      needed_(std::max<int64_t>(1, framesOf(kQuietSeconds, sampleRate))) {}

int64_t QuietWatch::see(const double* interleaved, int channels, int64_t frames) {
  const auto stride = static_cast<size_t>(channels);
  for (int64_t i = 0; i < frames; ++i) {
    const double* frame = interleaved + static_cast<size_t>(i) * stride;
    // A sample that is not a number is not quiet.
    const bool quiet = std::all_of(
        frame, frame + stride, [this](double sample) { return std::fabs(sample) < threshold_; });
    // One loud channel is enough to start the count again. The run goes on across blocks: with
    // 4700 quiet frames behind it and 4800 needed, a quiet block returns 100.
    run_ = quiet ? run_ + 1 : 0;
    // The equality reports a run once; while the same quiet goes on, later calls return -1 and
    // quietEnough() still holds.
    if (run_ == needed_) return i + 1;
  }
  return -1;
}

TailLimit tailLimit(const TailRequest& request, const host::PluginTail& reported,
                    int32_t sampleRate) {
  switch (request.mode) {
    case TailRequest::None:
      return {0, TailEnd::Length};
    case TailRequest::Length:
      return {framesOf(request.seconds, sampleRate), TailEnd::Length};
    case TailRequest::Auto:
      break;
  }
  const TailLimit most{framesOf(request.maxSeconds, sampleRate), TailEnd::MaxTail};
  switch (reported.kind) {
    case host::PluginTail::None:
      return {0, TailEnd::NoTail};
    case host::PluginTail::Frames:
      // 48000 reported frames against a limit of 30 s at 48000 Hz (1440000 frames) give 48000 and
      // Reported. A tail exactly as long as the limit counts as MaxTail.
      return reported.frames < most.frames ? TailLimit{reported.frames, TailEnd::Reported} : most;
    case host::PluginTail::NotKnown:
    case host::PluginTail::Infinite:
      break;
  }
  // A tail that is unknown or endless gives no length to stop at, so the limit alone bounds it.
  return most;
}

}  // namespace tarnwick::render
