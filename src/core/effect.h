#pragma once
// The effect as every format sees it: its parameters, its program name, its
// processor, and what every format decides alike about them: the sample rate
// before and at activation, which rates are taken, a reset, and how a state
// a host loads reaches processing. A format's adapter translates its host's
// requests into calls of this class; nothing here knows a host.
//
// Threads. A host's threads set and read values, save and load states; its
// audio thread processes and resets. Values are atomics. A load first keeps
// a copy of the values as they stand, then writes the new ones while a
// sequence count is odd. A block reads the values when the count is even,
// the copy when it is odd, and takes what it read if the count did not move
// meanwhile; so it works with the values before a load or after it, never
// with part of one state and part of another, and never waits for a load.
// What a host reads after a load is the loaded state, at once.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/identity.h"
#include "core/parameter_set.h"
#include "core/program_name.h"
#include "core/state_block.h"
#include "dsp/processor.h"

namespace tarnwick::core {

// The rate a host has not yet given one: hosts have long assumed it.
inline constexpr float kInitialSampleRate = 44100.0f;

class Effect {
 public:
  // Parameters at their defaults, the program name at its initial one, the
  // rate at kInitialSampleRate, and the processor's noise states drawn from
  // the C library's generator, which the effect never seeds itself.
  Effect();

  // Whether the effect works at a host's rate: a positive number a float
  // holds (the processor takes the rate as the nearest float), however odd.
  // Zero, negative rates, not-a-number, the infinities and rates beyond or
  // below every float are refused, in every format.
  static bool acceptsSampleRate(double rate);

  // Readies the effect for blocks at a host's rate: true, and the rate taken,
  // where acceptsSampleRate says so; false, with the last rate taken kept,
  // otherwise. What the processor has heard stays: only reset() clears it.
  bool activate(double sampleRate);
  float sampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }

  // Back to the processor's state at construction, with the noise states
  // drawn then. From the audio thread, or while nothing processes.
  void reset() { processor_.reset(); }

  ParameterSet& parameters() { return paramValues; }
  const ParameterSet& parameters() const { return paramValues; }
  ProgramName& programName() { return currentProgramName; }
  const ProgramName& programName() const { return currentProgramName; }

  // The saved state: the ten values as they stand; while another thread
  // loads a state, those before its load or after it, never part of each.
  void saveState(StateBlock& block) const;
  // Stores the restored values of a state block (see restoreState); false,
  // with nothing changed, for a block short of 40 bytes or none. Allocates
  // nothing and takes no lock; loads from several threads at once wait for
  // each other (processing never waits).
  bool loadState(const void* data, size_t size);

  // One block of replacing processing at the rate taken last, with the
  // parameters as they stand at its start; the 32-bit path dithers.
  // In-place buffers are fine.
  void process(const float* const* inputs, float* const* outputs, int32_t frames) {
    processor_.processReplacing(inputs, outputs, frames, sampleRate(), blockParameters());
  }
  void process(const double* const* inputs, double* const* outputs, int32_t frames) {
    processor_.processDoubleReplacing(inputs, outputs, frames, sampleRate(), blockParameters());
  }

  // One block with parameter changes inside it, for formats whose hosts send
  // them with their frames: processed in pieces, each ending where the next
  // change falls, as if the host had processed up to there, set the value
  // and processed on. changes.applyUpTo(frame, parameters) stores every
  // change due at or before frame and gives the frame of the next one, or
  // frames when none is left.
  template <typename Sample, typename Changes>
  void processInPieces(Sample* const* inputs, Sample* const* outputs, int32_t frames,
                       Changes& changes) {
    int32_t begin = 0;
    int32_t end = changes.applyUpTo(0, paramValues);
    while (begin < frames) {
      const Sample* in[kInputCount] = {inputs[0] + begin, inputs[1] + begin};
      Sample* out[kOutputCount] = {outputs[0] + begin, outputs[1] + begin};
      process(in, out, end - begin);
      begin = end;
      end = changes.applyUpTo(begin, paramValues);
    }
  }

 private:
  // The values for the block about to be processed (see the threads note).
  const dsp::ParameterValues& blockParameters();
  // One try at reading a whole state: false when a load began or ended
  // meanwhile.
  bool readWholeState(dsp::ParameterValues& values) const;

  // Built in this order: the name, the values at their defaults, then the
  // processor, which draws its noise states.
  ProgramName currentProgramName;
  ParameterSet paramValues;
  dsp::Processor processor_;
  std::atomic<float> sampleRate_{kInitialSampleRate};
  // Odd while a load writes the values; counts two for each load.
  std::atomic<uint32_t> loadSequence_{0};
  // Held by the one load that is under way.
  std::atomic<bool> loading_{false};
  // The values as they stood when the last load began.
  ParameterSet valuesBeforeLoad_;
  // The audio thread's own: the values the last block took.
  dsp::ParameterValues blockValues_;
};

}  // namespace tarnwick::core
