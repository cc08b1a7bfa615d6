#pragma once
// What a render of one file gives: its length and rate, the levels of what
// went in and came out, the time it took, and why it failed if it did. The
// summary line is made from it, and so is anything else that reports on a
// render; what measures the audio (levels, loudness and peaks) does it as a
// BlockObserver, which sees every block as it passes and
// adds its figures to the result at the end.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/loudness_meter.h"
#include "analysis/loudness_targets.h"
#include "files/audio_file.h"
#include "render/normalize.h"

namespace tarnwick::render {

// One channel's level over a whole file.
struct ChannelLevel {
  double peak = 0.0;        // the largest magnitude; NaN if some sample was not a number
  double meanSquare = 0.0;  // of the samples; its RMS level is analysis::rmsDbfs
};

// Where a tail after IN's end stopped: at the length asked for, once the
// output was quiet, at the end of the tail the plug-in reports, at once for
// a plug-in that reports it has none, or at --max-tail.
enum class TailEnd { Length, Quiet, Reported, NoTail, MaxTail };

// The tail a render added to OUT, when one was asked for.
struct TailFigures {
  int64_t frames = 0;
  TailEnd end = TailEnd::Length;
};

struct FileResult {
  std::string input;   // IN as given
  std::string output;  // OUT as messages name it
  int32_t sampleRate = 0;
  int64_t frames = 0;                                   // written to OUT: IN's and the tail's
  files::AudioFormat outputFormat;                      // OUT's container and encoding
  std::vector<ChannelLevel> inputLevels, outputLevels;  // IN's channels, OUT's channels
  // The tail's part of frames; absent when none was asked for (--tail none).
  std::optional<TailFigures> tail;
  // Loudness and peaks over all channels; absent where they could not be
  // measured (a rate the meter does not take).
  std::optional<analysis::LoudnessFigures> inputLoudness, outputLoudness;
  // OUT against each loudness target given, in the order of
  // analysis::checkTargets.
  std::vector<analysis::TargetCheck> targetChecks;
  // The gain OUT was given to reach a loudness (--normalize-lufs); absent
  // when none was asked for.
  std::optional<Normalization> normalization;
  double seconds = 0.0;            // from the start of processing until OUT was complete
  double processingSeconds = 0.0;  // inside the plug-in's processing calls
  // What the render had to say that is no failure ("warning: ...", "note: ..."),
  // in the order it came.
  std::vector<std::string> messages;
  // Why the file was not written; empty when it was.
  std::string error;
  // The failure is the command line's (the tool's exit status 2), not the work's.
  bool usageError = false;

  // A render in a child process of its own (--isolate) that the child could
  // not report: the plug-in killed it (Crashed), or it was stopped at a time
  // limit (TimedOut). The error says so; frames are those rendered by then.
  enum class Ending { Reported, Crashed, TimedOut };
  Ending ending = Ending::Reported;
  std::string death;            // Crashed: what killed it, "signal 11 (SIGSEGV)"
  double timeLimitSeconds = 0;  // TimedOut: the limit that stopped it
  bool duringSetUp = false;     // Crashed or TimedOut while loading and setting up the plug-in

  bool succeeded() const { return error.empty(); }
  bool missedTarget() const {
    for (const analysis::TargetCheck& check : targetChecks)
      if (check.verdict == analysis::Verdict::Missed) return true;
    return false;
  }
};

// Sees the audio of one render block by block, on the thread that renders it.
class BlockObserver {
 public:
  virtual ~BlockObserver() = default;
  // Before the first block.
  virtual void begin(int32_t sampleRate, int inputChannels, int outputChannels) = 0;
  // A block as read from IN, interleaved in IN's channels.
  virtual void input(const double* interleaved, int64_t frames) = 0;
  // The same block as written to OUT, interleaved in OUT's channels.
  virtual void output(const double* interleaved, int64_t frames) = 0;
  // After the last block: adds what it measured to the result.
  virtual void end(FileResult& result) = 0;
};

// Makes a fresh observer for each file.
using ObserverMaker = std::function<std::unique_ptr<BlockObserver>()>;

}  // namespace tarnwick::render
