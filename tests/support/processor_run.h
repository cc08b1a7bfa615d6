#pragma once
// The processor core run over stereo buffers: what the processor tests drive,
// and the reference the plug-in tests compare each format's output with.

#include <cstdint>

#include "dsp/processor.h"
#include "tests/support/stereo_buffer.h"

namespace tarnwick::testing {

// Processes frames [begin, begin + count) of in into the same frames of out,
// on the path of the sample's width.
template <typename Sample>
void processRange(dsp::Processor& p, const StereoBuffer<Sample>& in, StereoBuffer<Sample>& out,
                  size_t begin, int32_t count, float rate, const dsp::ParameterValues& params) {
  const std::array<const Sample*, 2> inputs = in.channels(begin);
  const std::array<Sample*, 2> outputs = out.channels(begin);
  if constexpr (sizeof(Sample) == sizeof(float)) {
    p.processReplacing(inputs.data(), outputs.data(), count, rate, params);
  } else {
    p.processDoubleReplacing(inputs.data(), outputs.data(), count, rate, params);
  }
}

// The whole of in as one block.
template <typename Sample>
StereoBuffer<Sample> processWhole(dsp::Processor& p, const StereoBuffer<Sample>& in, float rate,
                                  const dsp::ParameterValues& params) {
  StereoBuffer<Sample> out(in.frames());
  processRange(p, in, out, 0, static_cast<int32_t>(in.frames()), rate, params);
  return out;
}

}  // namespace tarnwick::testing
