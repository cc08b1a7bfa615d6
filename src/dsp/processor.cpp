#include "dsp/processor.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "dsp/block_pow.h"
#include "dsp/fp_environment.h"
#include "dsp/frame_io.h"
#include "dsp/noise.h"
#include "dsp/reference_chain.h"

namespace tarnwick::dsp {
namespace {

constexpr double kInverseReferenceRate = 2.2675736961451248e-05;  // nearest double to 1/44100

// A section is stable while its coefficient stays below the golden ratio; band 0
// reaches it a little under 25.2 kHz, and every lower rate would blow up. The
// coefficients are therefore never formed for a rate below this one; the window
// still follows the true rate.
constexpr double kLowestCoefficientRateScale = 25200.0 * kInverseReferenceRate;

// Truncates toward zero; NaN and values outside int32's range give INT32_MIN, as
// x86's truncating conversion does, instead of undefined behaviour.
int32_t truncateToInt32(double value) {
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<int32_t>(value);
  return INT32_MIN;
}

void resetFilterAndEnvelope(ProcessorState& s) {
  std::memset(s.bandLowL, 0, sizeof s.bandLowL);
  std::memset(s.bandDiffL, 0, sizeof s.bandDiffL);
  std::memset(s.bandLowR, 0, sizeof s.bandLowR);
  std::memset(s.bandDiffR, 0, sizeof s.bandDiffR);
  for (int i = 0; i < kStageCapacity; ++i) {
    s.levelNewL[i] = s.levelPrevL[i] = s.levelOldL[i] = s.levelSumL[i] = 0.0;
    s.levelNewR[i] = s.levelPrevR[i] = s.levelOldR[i] = s.levelSumR[i] = 0.0;
    s.windowPhase[i] = 1.0;
  }
}

// The output stage of one frame: rescale, limit, advance both noise states and
// store, with dither on the 32-bit path. A silenced frame is stored as exact zeros.
template <typename Sample, bool kDither>
inline void storeFrame(double left, double right, bool silenced, const BlockValues& block,
                       ProcessorState& st, Sample& outL, Sample& outR) {
  left = silenced ? 0.0 : rescaleAndLimit(left, block);
  right = silenced ? 0.0 : rescaleAndLimit(right, block);
  if constexpr (kDither) {
    const float l = ditherToFloat(left, st.noiseStateL);
    const float r = ditherToFloat(right, st.noiseStateR);
    outL = silenced ? 0.0f : l;
    outR = silenced ? 0.0f : r;
  } else {
    st.noiseStateL = xorshiftStep(st.noiseStateL);
    st.noiseStateR = xorshiftStep(st.noiseStateR);
    outL = left;
    outR = right;
  }
}

}  // namespace

Processor::Processor(RandomSource random, KernelChoice kernel)
    : Processor(random, kernels::usableKernel(kernel), Unchecked{}) {}

Processor::Processor(RandomSource random, KernelChoice kernel, Unchecked)
    : state_{}, kernelChoice_(kernel), kernelFunction_(kernels::kernelFunction(kernel)) {
  resetFilterAndEnvelope(state_);
  state_.noiseStateL = drawnNoiseL_ = drawNoiseState(random);
  state_.noiseStateR = drawnNoiseR_ = drawNoiseState(random);
  new (&lanes()) kernels::KernelLanes{};
}

// The lanes sit at an offset that depends on where the object is, so a copy
// places them anew.
Processor::Processor(const Processor& other)
    : state_(other.state_),
      canonicalCurrent_(other.canonicalCurrent_),
      lanesCurrent_(other.lanesCurrent_),
      drawnNoiseL_(other.drawnNoiseL_),
      drawnNoiseR_(other.drawnNoiseR_),
      kernelChoice_(other.kernelChoice_),
      kernelFunction_(other.kernelFunction_),
      blockCacheValid_(other.blockCacheValid_),
      cachedRate_(other.cachedRate_),
      cachedParams_(other.cachedParams_),
      cachedBlock_(other.cachedBlock_) {
  new (&lanes()) kernels::KernelLanes(other.lanes());
}

Processor& Processor::operator=(const Processor& other) {
  if (this != &other) {
    state_ = other.state_;
    canonicalCurrent_ = other.canonicalCurrent_;
    lanesCurrent_ = other.lanesCurrent_;
    drawnNoiseL_ = other.drawnNoiseL_;
    drawnNoiseR_ = other.drawnNoiseR_;
    kernelChoice_ = other.kernelChoice_;
    kernelFunction_ = other.kernelFunction_;
    blockCacheValid_ = other.blockCacheValid_;
    cachedRate_ = other.cachedRate_;
    cachedParams_ = other.cachedParams_;
    cachedBlock_ = other.cachedBlock_;
    lanes() = other.lanes();
  }
  return *this;
}

// bandGain is cleared too, as construction leaves it; the next call forms
// it anew, and the lanes are loaded from this state.
void Processor::reset() {
  std::memset(state_.bandGain, 0, sizeof state_.bandGain);
  resetFilterAndEnvelope(state_);
  state_.noiseStateL = drawnNoiseL_;
  state_.noiseStateR = drawnNoiseR_;
  canonicalCurrent_ = true;
  lanesCurrent_ = false;
  blockCacheValid_ = false;
}

kernels::KernelLanes& Processor::lanes() {
  constexpr uintptr_t kAlign = alignof(kernels::KernelLanes);
  static_assert(kAlign <= 64, "laneStorage_ leaves room for 64-byte alignment only");
  const uintptr_t at = (reinterpret_cast<uintptr_t>(laneStorage_) + kAlign - 1) & ~(kAlign - 1);
  return *std::launder(reinterpret_cast<kernels::KernelLanes*>(at));
}

const kernels::KernelLanes& Processor::lanes() const {
  return const_cast<Processor*>(this)->lanes();
}

void Processor::syncCanonicalState() const {
  if (!canonicalCurrent_) {
    kernels::storeLanes(lanes().current, state_);
    canonicalCurrent_ = true;
  }
}

const ProcessorState& Processor::state() const {
  syncCanonicalState();
  return state_;
}

ProcessorState& Processor::state() {
  syncCanonicalState();
  // The caller may write: the next call reloads the lanes and forms bandGain anew.
  lanesCurrent_ = false;
  blockCacheValid_ = false;
  return state_;
}

// Bit patterns are compared, so a NaN parameter hits like any other value.
const BlockValues& Processor::blockValues(float sampleRate, const ParameterValues& params) {
  if (!blockCacheValid_ || std::memcmp(&sampleRate, &cachedRate_, sizeof sampleRate) != 0 ||
      std::memcmp(params.data(), cachedParams_.data(), sizeof(float) * kParameterCount) != 0) {
    cachedBlock_ = computeBlockValues(sampleRate, params, state_);
    cachedRate_ = sampleRate;
    cachedParams_ = params;
    blockCacheValid_ = true;
  }
  return cachedBlock_;
}

const char* Processor::kernelName() const { return kernels::kernelChoiceName(kernelChoice_); }

bool Processor::kernelRunnable(KernelChoice choice) { return kernels::kernelRunnable(choice); }

bool Processor::kernelCompiled(KernelChoice choice) { return kernels::kernelCompiled(choice); }

BlockValues Processor::computeBlockValues(float sampleRate, const ParameterValues& params,
                                          ProcessorState& state) {
  BlockValues b{};
  b.rateScale = static_cast<double>(sampleRate) * kInverseReferenceRate;
  for (int i = 0; i < kParameterCount; ++i) {
    b.paramGain[i] = (static_cast<double>(params[i]) + 1.5) * 0.5;
  }

  for (int i = 0; i < kParameterCount; ++i) state.bandGain[i + 1] = b.paramGain[i];
  state.bandGain[11] = b.paramGain[9];
  // Band 0 follows parameter 0 below its default and moves half as far above it.
  state.bandGain[0] = (b.paramGain[0] + 1.0) * 0.5;
  if (state.bandGain[0] > b.paramGain[0]) state.bandGain[0] = b.paramGain[0];

  b.gainMin = b.paramGain[0] < 1.0 ? b.paramGain[0] : 1.0;
  b.gainMax = b.paramGain[0] > 1.0 ? b.paramGain[0] : 1.0;
  for (int i = 1; i < kParameterCount; ++i) {
    if (b.paramGain[i] < b.gainMin) b.gainMin = b.paramGain[i];
    if (b.paramGain[i] > b.gainMax) b.gainMax = b.paramGain[i];
  }
  if (b.gainMax > 1.0) b.gainMax = blockPow(b.gainMax, 2.0 * b.gainMax);

  const double coefficientRateScale = std::fmax(b.rateScale, kLowestCoefficientRateScale);
  b.coeffRatio = coefficientRateScale * 0.0055 + 0.618;

  b.windowLength = truncateToInt32(1.0 / (((b.gainMin * b.gainMax) * 0.0005) / b.rateScale));
  b.windowStep = 1.0 / static_cast<double>(b.windowLength);
  b.interpScale =
      1.0 - (static_cast<double>(b.windowLength) / (static_cast<double>(b.windowLength) + 1.0)) *
                b.windowStep;

  b.firstCoeff = 0.92 / coefficientRateScale + coefficientRateScale * 0.01;
  return b;
}

bool Processor::bandFiltersStable(float sampleRate) {
  ParameterValues defaults{};
  const auto scratch = std::make_unique<ProcessorState>();
  const BlockValues b = computeBlockValues(sampleRate, defaults, *scratch);
  double c = b.firstCoeff;
  for (int band = 0; band < kBandCount; ++band) {
    if (!((1.0 - c) * (1.0 - c) * (1.0 + c) < 1.0)) return false;
    c = c * b.coeffRatio;
  }
  return true;
}

template <typename Sample, bool kDither>
void Processor::process(const Sample* const* inputs, Sample* const* outputs, int32_t frames,
                        float sampleRate, const ParameterValues& params) {
  ScopedIeeeDefaults ieeeDefaults;
  const BlockValues& block = blockValues(sampleRate, params);
  if (frames <= 0) return;

  if (kernelFunction_ == nullptr) {
    processWithReference<Sample, kDither>(inputs, outputs, 0, frames, block);
    return;
  }
  const kernels::KernelBlock kernelBlock = kernels::makeKernelBlock(block, state_.bandGain);
  for (int32_t begin = 0; begin < frames; begin += kChunkFrames) {
    const int32_t count = frames - begin < kChunkFrames ? frames - begin : kChunkFrames;
    if (!processWithKernel<Sample, kDither>(inputs, outputs, begin, count, block, kernelBlock)) {
      processWithReference<Sample, kDither>(inputs, outputs, begin, count, block);
    }
  }
}

// The readable definition of the sound, frame by frame; also the fallback for a
// chunk the kernel cannot finish.
template <typename Sample, bool kDither>
void Processor::processWithReference(const Sample* const* inputs, Sample* const* outputs,
                                     int32_t begin, int32_t count, const BlockValues& block) {
  syncCanonicalState();
  lanesCurrent_ = false;
  const Sample* inL = inputs[0];
  const Sample* inR = inputs[1];
  Sample* outL = outputs[0];
  Sample* outR = outputs[1];
  for (int32_t i = begin; i < begin + count; ++i) {
    double left = guardSample(static_cast<double>(inL[i]), state_.noiseStateL);
    double right = guardSample(static_cast<double>(inR[i]), state_.noiseStateR);
    runChain(state_, block, left, right);

    // Whatever got the chain out of the numbers (a parameter far outside its
    // range, an absurd rate) is forgotten: the frame is silent and the next one
    // starts from fresh filters and envelopes.
    const bool silenced = !std::isfinite(left) || !std::isfinite(right);
    if (silenced) resetFilterAndEnvelope(state_);
    storeFrame<Sample, kDither>(left, right, silenced, block, state_, outL[i], outR[i]);
  }
}

// Runs one chunk through the kernel. Returns false, with the state as it was,
// when a result is not finite: the reference then redoes the chunk, because
// after such a frame it resets the chain, and the pipeline has already run the
// later stages of the frames that follow.
template <typename Sample, bool kDither>
bool Processor::processWithKernel(const Sample* const* inputs, Sample* const* outputs,
                                  int32_t begin, int32_t count, const BlockValues& block,
                                  const kernels::KernelBlock& kernelBlock) {
  kernels::KernelLanes& work = lanes();
  if (!lanesCurrent_) {
    kernels::loadLanes(state_, work.current);
    lanesCurrent_ = true;
  }
  // The guard reads the noise states as the output stage will have left them;
  // they do not depend on the audio, so they are run ahead here.
  const Sample* inL = inputs[0] + begin;
  const Sample* inR = inputs[1] + begin;
  uint32_t noiseL = state_.noiseStateL;
  uint32_t noiseR = state_.noiseStateR;
  for (int32_t i = 0; i < count; ++i) {
    chainLeft_[i] = guardSample(static_cast<double>(inL[i]), noiseL);
    chainRight_[i] = guardSample(static_cast<double>(inR[i]), noiseR);
    noiseL = xorshiftStep(noiseL);
    noiseR = xorshiftStep(noiseR);
  }

  work.start = work.current;
  if (!kernelFunction_(work, kernelBlock, chainLeft_, chainRight_, count)) {
    work.current = work.start;
    return false;
  }
  canonicalCurrent_ = false;

  Sample* outL = outputs[0] + begin;
  Sample* outR = outputs[1] + begin;
  for (int32_t i = 0; i < count; ++i) {
    storeFrame<Sample, kDither>(chainLeft_[i], chainRight_[i], false, block, state_, outL[i],
                                outR[i]);
  }
  return true;
}

void Processor::processReplacing(const float* const* inputs, float* const* outputs, int32_t frames,
                                 float sampleRate, const ParameterValues& params) {
  process<float, true>(inputs, outputs, frames, sampleRate, params);
}

void Processor::processDoubleReplacing(const double* const* inputs, double* const* outputs,
                                       int32_t frames, float sampleRate,
                                       const ParameterValues& params) {
  process<double, false>(inputs, outputs, frames, sampleRate, params);
}

}  // namespace tarnwick::dsp
