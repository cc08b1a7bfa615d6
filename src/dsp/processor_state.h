#pragma once
// The processor's state and block values: what the audio path reads or writes,
// shared by the processor and its SIMD kernels.

#include <array>
#include <cstdint>

namespace tarnwick::dsp {

inline constexpr int kParameterCount = 10;
inline constexpr int kStageCount = 16;
inline constexpr int kBandCount = 12;
inline constexpr int kChannelCount = 2;

// The state's arrays are declared with room for 18 stages and 15 bands, more
// than the chain runs: processing reads and writes stages 0..15 and bands
// 0..11 only, and the spare entries keep their initial values (windowPhase
// 1.0, everything else 0.0).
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

// Which implementation of the chain a processor runs. Best is the fastest this
// machine can run; the others exist for tests and measurements.
enum class KernelChoice { Best, Reference, Sse2, Avx2, Avx512 };

}  // namespace tarnwick::dsp
