#pragma once
// The effect's signal processor: sixteen stages of a twelve-band split with an
// envelope-driven gain law, then a rescale, a limit and (on the 32-bit path) a
// dither. It knows nothing of any host: it is handed the sample rate and the ten
// parameter values for each block and processes plain two-channel buffers.

#include <array>
#include <cstdint>

namespace tarnwick::dsp {

inline constexpr int kParameterCount = 10;
inline constexpr int kStageCount = 16;
inline constexpr int kBandCount = 12;
inline constexpr int kChannelCount = 2;

// The state arrays keep the declared capacity of the original layout (18 stages,
// 15 bands); processing uses stages 0..15 and bands 0..11 only.
inline constexpr int kStageCapacity = 18;
inline constexpr int kBandCapacity = 15;

using ParameterValues = std::array<float, kParameterCount>;

// Returns the next value of a rand()-like generator. Construction draws the two
// noise states from it; tests replace it to pin the draws.
using RandomSource = int (*)();

// Everything the audio path reads or writes that persists between blocks.
struct ProcessorState {
  double bandLowL[kStageCapacity][kBandCapacity];
  double bandDiffL[kStageCapacity][kBandCapacity];
  double bandLowR[kStageCapacity][kBandCapacity];
  double bandDiffR[kStageCapacity][kBandCapacity];
  double bandGain[kBandCapacity];
  double levelNewL[kStageCapacity];
  double levelPrevL[kStageCapacity];
  double levelOldL[kStageCapacity];
  double levelSumL[kStageCapacity];
  double levelNewR[kStageCapacity];
  double levelPrevR[kStageCapacity];
  double levelOldR[kStageCapacity];
  double levelSumR[kStageCapacity];
  double windowPhase[kStageCapacity];
  uint32_t noiseStateL;
  uint32_t noiseStateR;
};

// Values derived once per block from the sample rate and the parameters.
struct BlockValues {
  double rateScale;
  double paramGain[kParameterCount];
  double gainMin;
  double gainMax;
  double coeffRatio;
  int32_t windowLength;
  double windowStep;
  double interpScale;
  double firstCoeff;
};

class Processor {
 public:
  explicit Processor(RandomSource random);

  // Replacing processing: frame i of both inputs is read before frame i of either
  // output is written, so in-place buffers are fine. A frame count of zero or less
  // only recomputes the block values.
  void processReplacing(const float* const* inputs, float* const* outputs, int32_t frames,
                        float sampleRate, const ParameterValues& params);
  void processDoubleReplacing(const double* const* inputs, double* const* outputs, int32_t frames,
                              float sampleRate, const ParameterValues& params);

  const ProcessorState& state() const { return state_; }
  ProcessorState& state() { return state_; }

  // The block control law; writes state.bandGain and, for a block with frames,
  // the section coefficients.
  static BlockValues computeBlockValues(float sampleRate, const ParameterValues& params,
                                        ProcessorState& state);

 private:
  template <typename Sample, bool kDither>
  void process(const Sample* const* inputs, Sample* const* outputs, int32_t frames,
               float sampleRate, const ParameterValues& params);

  ProcessorState state_;
};

}  // namespace tarnwick::dsp
