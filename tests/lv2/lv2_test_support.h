#pragma once
// What the LV2 tests share: the built bundle loaded as a host loads it, the
// reference the plug-in's output is compared with, and test signals.

#include <lv2/core/lv2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/processor.h"
#include "tests/support/stereo_buffer.h"

namespace tarnwick::testing {

// The bundle's module, loaded once per test program and kept loaded.
const LV2_Descriptor* loadDescriptor(uint32_t index, std::string* error = nullptr);

// A signal that reaches every path of the processor: silence (the input
// guard), soft and loud tones, a value above full scale (the limit) and a step.
StereoBuffer<float> testSignal(size_t frames);

// The processor's 32-bit output for the signal as one block, with the noise
// states drawn from the C library's generator as it stands now.
StereoBuffer<float> referenceOutput(const StereoBuffer<float>& input, float sampleRate,
                                    const dsp::ParameterValues& params);

// Runs a shell command with LV2_PATH set to the built bundle's folder; gives
// its exit status and what it wrote to its two streams.
struct CommandResult {
  int status;
  std::string out;
  std::string err;
};
CommandResult runWithBundle(const std::string& command);

// The text in single quotes, safe as one shell word.
std::string shellQuoted(const std::string& text);

}  // namespace tarnwick::testing
