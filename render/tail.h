#pragma once
// What follows the end of IN in OUT: nothing (the default), a length of
// silence through the plug-in, or as much as it takes the plug-in's output
// to die away. The plug-in goes on being fed silence in blocks of the
// render's own size, and OUT gets all it gives back.

#include <cstdint>
#include <optional>
#include <string>

#include "host/plugin.h"
#include "render/file_result.h"

namespace tarnwick::render {

// --tail and --max-tail.
struct TailRequest {
  enum Mode { None, Auto, Length };
  Mode mode = None;
  double seconds = 0.0;      // Length: this long, round(seconds x rate) frames
  double maxSeconds = 30.0;  // Auto: at most this long
};

// The longest tail either option takes, in seconds.
inline constexpr double kMaxTailSeconds = 86400.0;
// Auto ends once the output has stayed below this level (the sample peak of
// every channel) for this long.
inline constexpr double kQuietLevelDbfs = -90.0;
inline constexpr double kQuietSeconds = 0.1;

// A tail's length as either option gives it, 0 to kMaxTailSeconds; nullopt
// for anything else.
std::optional<double> tailSeconds(const std::string& text);
// --tail's text: none, auto or tailSeconds; nullopt for anything else.
// maxSeconds is left as it is.
std::optional<TailRequest> parseTail(const std::string& text, TailRequest request);
// The request as the JSON's settings and the help give it back: "none",
// "auto" or the seconds.
std::string tailText(const TailRequest& request);
// What a tail's end is called in the summary and in the JSON.
const char* tailEndName(TailEnd end);
const char* tailEndWords(TailEnd end);

// Sees OUT's blocks for an Auto tail, from the first frame of the file
// (output that is quiet already when IN ends counts), and says where the
// output has been quiet long enough.
class QuietWatch {
 public:
  explicit QuietWatch(int32_t sampleRate);
  // The frames of the block up to and including the one at which the output
  // has been quiet for kQuietSeconds, or -1 if that is not in this block.
  int64_t see(const double* interleaved, int channels, int64_t frames);
  bool quietEnough() const { return run_ >= needed_; }

 private:
  const double threshold_;
  const int64_t needed_;
  int64_t run_ = 0;
};

// The most a tail may run once IN has ended, with what ends it there when
// the output does not fall quiet first: the asked length, or for Auto the
// plug-in's own tail or --max-tail, whichever is shorter.
struct TailLimit {
  int64_t frames = 0;
  TailEnd end = TailEnd::Length;
};
TailLimit tailLimit(const TailRequest& request, const host::PluginTail& reported,
                    int32_t sampleRate);

}  // namespace tarnwick::render
