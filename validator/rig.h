#pragma once
// The processing rig: test signals, and channel buffers with guard zones that
// show what a plug-in did with the buffers it was given (left outputs
// unwritten, wrote past the block, wrote into its inputs).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick::validator {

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
  // Without judgeValues, only what was done with the buffers is judged.
  std::string problems(double bound, bool judgeValues = true) const;
};

// Channel buffers of one precision, with guard zones after each channel.
template <typename Sample>
class Rig {
 public:
  // One processing call of a plug-in of any format over the rig's buffers.
  using Call = std::function<void(Sample** inputs, Sample** outputs, int32_t frames)>;

  Rig(int32_t inputs, int32_t outputs, int32_t maxFrames);
  // Processes frames in blocks of blockSize, the input drawn from signal
  // at this rate starting at frame position; outputs are collected if keep
  // is set.
  ProcessStats run(const Call& call, double sampleRate, int64_t frames, int32_t blockSize,
                   const Signal& signal, int64_t& position, bool inPlace = false,
                   std::vector<std::vector<double>>* keep = nullptr);

 private:
  int32_t inputs_, outputs_, capacity_;
  std::vector<std::vector<Sample>> in_, out_;
  std::vector<Sample*> inPtr_, outPtr_;
};

extern template class Rig<float>;
extern template class Rig<double>;

}  // namespace tarnwick::validator
