#pragma once
// The effect as every format sees it: its parameters, its program name and
// its processor. A format's adapter translates its host's requests into calls
// of this class and of the state block functions; nothing here knows a host.

#include <cstdint>

#include "core/identity.h"
#include "core/parameter_set.h"
#include "core/program_name.h"
#include "dsp/processor.h"

namespace tarnwick::core {

class Effect {
 public:
  // Parameters at their defaults, the program name at its initial one, and
  // the processor's noise states drawn from the C library's generator, which
  // the effect never seeds itself.
  Effect();

  ParameterSet& parameters() { return paramValues; }
  const ParameterSet& parameters() const { return paramValues; }
  ProgramName& programName() { return currentProgramName; }
  const ProgramName& programName() const { return currentProgramName; }
  dsp::Processor& processor() { return processor_; }

  // One block of replacing processing, with the parameters as they stand at
  // its start; the 32-bit path dithers. In-place buffers are fine.
  void process(const float* const* inputs, float* const* outputs, int32_t frames,
               float sampleRate) {
    processor_.processReplacing(inputs, outputs, frames, sampleRate, paramValues.snapshot());
  }
  void process(const double* const* inputs, double* const* outputs, int32_t frames,
               float sampleRate) {
    processor_.processDoubleReplacing(inputs, outputs, frames, sampleRate, paramValues.snapshot());
  }

  // One block with parameter changes inside it, for formats whose hosts send
  // them with their frames: processed in pieces, each ending where the next
  // change falls, as if the host had processed up to there, set the value
  // and processed on. changes.applyUpTo(frame, parameters) stores every
  // change due at or before frame and gives the frame of the next one, or
  // frames when none is left.
  template <typename Sample, typename Changes>
  void processInPieces(Sample* const* inputs, Sample* const* outputs, int32_t frames,
                       float sampleRate, Changes& changes) {
    int32_t begin = 0;
    int32_t end = changes.applyUpTo(0, paramValues);
    while (begin < frames) {
      const Sample* in[kInputCount] = {inputs[0] + begin, inputs[1] + begin};
      Sample* out[kOutputCount] = {outputs[0] + begin, outputs[1] + begin};
      process(in, out, end - begin, sampleRate);
      begin = end;
      end = changes.applyUpTo(begin, paramValues);
    }
  }

 private:
  // Built in this order: the name, the values at their defaults, then the
  // processor, which draws its noise states.
  ProgramName currentProgramName;
  ParameterSet paramValues;
  dsp::Processor processor_;
};

}  // namespace tarnwick::core
