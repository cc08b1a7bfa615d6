#pragma once
// The validator's machinery: the report with its crash and hang guards, test
// signals, and a processing rig that watches what a plug-in does with the
// buffers it is given.

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/plugin_instance.h"

namespace tarnwick::tools::validation {

// One check's result: passed or failed, with a detail or the reason.
struct Outcome {
  enum Kind { Pass, Fail, Skip } kind = Pass;
  std::string text;
  static Outcome pass(std::string detail = {}) { return {Pass, std::move(detail)}; }
  static Outcome fail(std::string reason) { return {Fail, std::move(reason)}; }
  static Outcome skip(std::string why) { return {Skip, std::move(why)}; }
};

// Prints one line per check and the summary. A crash in the plug-in (a fault,
// an abort) or a hang past the timeout is reported as the running check's
// failure. Where the platform can fork, each isolated check runs in a child
// process, so the run goes on after a crash; elsewhere the summary follows the
// failure and the process exits 1.
class Report {
 public:
  Report(std::string subject, uint64_t seed, double timeoutSeconds, bool isolate);
  ~Report();
  // isolated: may run in a child process; a check whose effects the validator
  // keeps (reading the record) runs in this process.
  void run(const std::string& name, const std::function<Outcome()>& check, bool isolated = true);
  // True where isolated checks really run in a child process.
  static bool canIsolate();
  int passed() const;
  int failed() const;
  int skipped() const;
  // Prints the closing line; returns the exit status.
  int finish();
};

// Names the step a check is at, so that a crash report can say where it was.
void step(const std::string& what);

// A seeded generator whose sequence is the same on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  uint64_t next() { return engine_(); }
  double uniform() { return double(engine_() >> 11) * 0x1.0p-53; }  // [0, 1)
  int below(int n) { return static_cast<int>(engine_() % static_cast<uint64_t>(n)); }

 private:
  std::mt19937_64 engine_;
};

// What a test signal holds.
enum class SignalKind { Tone, Silence, Constant };

struct Signal {
  SignalKind kind = SignalKind::Tone;
  double constant = 0.0;  // for Constant
  // Sample n of channel c at the given rate. The tone is two sines and a
  // little noise that depends on n and c alone, so it is the same on every run;
  // its peak stays below 0.6.
  double at(int channel, int64_t n, double sampleRate) const;
};

// What a plug-in did in one or more processing calls.
struct ProcessStats {
  int64_t frames = 0;
  double peak = 0.0;          // of the finite output samples
  int64_t nonFinite = 0;      // output samples that are NaN or infinite
  int64_t denormal = 0;       // non-zero output samples below the smallest normal
  int64_t unwritten = 0;      // output samples left as the host filled them
  bool wroteBeyond = false;   // wrote past the frame count
  bool changedInput = false;  // wrote into an input buffer (separate buffers only)
  void merge(const ProcessStats& other);
  // "" if the output is clean: written, finite and, if bound > 0, within it.
  std::string problems(double bound) const;
};

// Channel buffers of one precision, with guard zones after each channel.
template <typename Sample>
class Rig {
 public:
  Rig(int32_t inputs, int32_t outputs, int32_t maxFrames);
  // Processes frames in blocks of blockSize, the input drawn from signal
  // starting at frame position; outputs are collected if keep is set.
  ProcessStats run(host::PluginInstance& plugin, int64_t frames, int32_t blockSize,
                   const Signal& signal, int64_t& position, bool inPlace = false,
                   std::vector<std::vector<double>>* keep = nullptr);

 private:
  void fillOutputs(int32_t frames);
  int32_t inputs_, outputs_, capacity_;
  std::vector<std::vector<Sample>> in_, out_;
  std::vector<Sample*> inPtr_, outPtr_;
};

extern template class Rig<float>;
extern template class Rig<double>;

// Runs a stretch of signal through one instance in whichever precision.
ProcessStats processSignal(host::PluginInstance& plugin, bool doublePrecision, int64_t frames,
                           int32_t blockSize, const Signal& signal, int64_t& position,
                           bool inPlace = false, std::vector<std::vector<double>>* keep = nullptr);

// The floating-point control state of the calling thread (rounding, and on x86
// the SSE control register), to see whether a plug-in leaves it as it found it.
struct FloatingPointControl {
  unsigned int sse = 0;
  int rounding = 0;
  static FloatingPointControl current();
  static void set(const FloatingPointControl& control);
  bool operator==(const FloatingPointControl& o) const {
    return sse == o.sse && rounding == o.rounding;
  }
  // True where the platform lets the validator set flush-to-zero.
  static bool hasSse();
  std::string describe() const;
};

}  // namespace tarnwick::tools::validation
