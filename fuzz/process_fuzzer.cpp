// Processing with arbitrary samples, parameter values, sample rates, block
// sizes and precisions: every sample and value any bit pattern, NaN, the
// infinities and subnormals included; the rate anything a host could send;
// blocks from empty (and negative counts) to several of the processor's
// internal chunks; both paths in any order, in place or not.
//
// Checked: every output sample of every block is finite and within the
// limits, and the state block stays 40 bytes of the stored values.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstring>

#include "fuzz_support.h"
#include "tests/support/stereo_buffer.h"

namespace {

using namespace tarnwick::fuzzing;
using namespace vst;
using tarnwick::testing::StereoBuffer;

constexpr int32_t kMaxFrames = 1100;

template <typename Sample>
Sample anySample(FuzzedDataProvider& input) {
  // Mostly plain audio, where the processor does its real work; otherwise any
  // bit pattern at all.
  if (input.ConsumeIntegralInRange<int>(0, 3) != 0) {
    return static_cast<Sample>(input.ConsumeFloatingPointInRange<double>(-1.5, 1.5));
  }
  using Bits = std::conditional_t<sizeof(Sample) == 4, uint32_t, uint64_t>;
  const Bits bits = input.ConsumeIntegral<Bits>();
  Sample v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

float anyFloat(FuzzedDataProvider& input) {
  const uint32_t bits = input.ConsumeIntegral<uint32_t>();
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

template <typename Sample>
struct Channels {
  StereoBuffer<Sample> in{kMaxFrames}, out{kMaxFrames};
};

template <typename Sample>
void processBlock(AEffect* effect, FuzzedDataProvider& input, Channels<Sample>& ch) {
  const int32_t frames = input.ConsumeIntegralInRange<int32_t>(-2, kMaxFrames);
  const int32_t filled = frames > 0 ? frames : 0;
  // Fuzzed samples while there are bytes, then a steady tone.
  for (int32_t i = 0; i < filled; ++i) {
    Sample* frame[2] = {&ch.in.left[i], &ch.in.right[i]};
    for (int c = 0; c < 2; ++c) {
      *frame[c] = input.remaining_bytes() >= sizeof(Sample) ? anySample<Sample>(input)
                                                            : Sample(0.25 * (c + 1));
    }
  }
  const bool inPlace = input.ConsumeBool();
  std::array<Sample*, 2> inputs = ch.in.channels();
  std::array<Sample*, 2> outputs = inPlace ? inputs : ch.out.channels();
  if constexpr (sizeof(Sample) == sizeof(float)) {
    effect->processReplacing(effect, inputs.data(), outputs.data(), frames);
  } else {
    effect->processDoubleReplacing(effect, inputs.data(), outputs.data(), frames);
  }
  for (Sample* channel : outputs) checkOutput(channel, filled);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  AEffect* effect = createInstance();
  static Channels<float>* floats = new Channels<float>;
  static Channels<double>* doubles = new Channels<double>;

  effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr,
                     input.ConsumeBool()
                         ? anyFloat(input)
                         : input.ConsumeFloatingPointInRange<float>(1.0f, 400000.0f));
  for (int step = 0; step < 32 && input.remaining_bytes() > 0; ++step) {
    switch (input.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:
        effect->setParameter(effect, input.ConsumeIntegralInRange<VstInt32>(0, 9),
                             input.ConsumeBool()
                                 ? anyFloat(input)
                                 : input.ConsumeFloatingPointInRange<float>(0.0f, 1.0f));
        break;
      case 1:
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, anyFloat(input));
        break;
      case 2:
      case 3:
        processBlock(effect, input, *floats);
        break;
      default:
        processBlock(effect, input, *doubles);
        break;
    }
  }
  checkStateBlock(effect);
  closeInstance(effect);
  return 0;
}
