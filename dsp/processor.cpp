#include "dsp/processor.h"

#include <cmath>
#include <cstring>

#include "dsp/block_pow.h"
#include "dsp/fp_environment.h"
#include "dsp/frame_io.h"
#include "dsp/gain_sine.h"
#include "dsp/noise.h"

namespace tarnwick::dsp {
namespace {

constexpr double kInverseReferenceRate = 2.2675736961451248e-05;  // nearest double to 1/44100
constexpr double kHalfPi = 1.5707963267948966;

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

// One low-pass section: updates its two state values, adds the weighted band it
// removed to the stage's sum, and hands its low-pass output on as the next input.
inline void runSection(double& low, double& diff, double& x, double& sum, double c, double k,
                       double gain) {
  const double a = low;
  const double d = (x - a) * c + k * diff;
  diff = d;
  const double m = (d * c + a) * k;
  const double y = x * c + m;
  low = m + y * c;
  sum = sum + (x - y) * gain;
  x = y;
}

inline double envelope(double newest, double previous, double oldest, double t, double u) {
  return ((oldest * u + previous * t) * u + previous) + (newest * t + previous * u) * t;
}

inline double stageGain(double env, double gainMax) {
  double v = (env * gainMax) * 0.23;
  v = std::fmin(std::fmax(v, 0.0), kHalfPi);
  return 1.0 - gainSine(v);
}

void runChain(ProcessorState& st, const BlockValues& b, double& left, double& right) {
  double xL = left;
  double xR = right;
  for (int s = 0; s < kStageCount; ++s) {
    double sumL = 0.0;
    double sumR = 0.0;
    double c = b.firstCoeff;
    for (int band = 0; band < kBandCount; ++band) {
      const double k = 1.0 - c;
      runSection(st.bandLowL[s][band], st.bandDiffL[s][band], xL, sumL, c, k, st.bandGain[band]);
      runSection(st.bandLowR[s][band], st.bandDiffR[s][band], xR, sumR, c, k, st.bandGain[band]);
      c = c * b.coeffRatio;
    }
    const double stageL = xL + sumL;
    const double stageR = xR + sumR;

    st.windowPhase[s] = st.windowPhase[s] + b.windowStep;
    st.levelSumL[s] = st.levelSumL[s] + std::fabs(stageL) * b.windowStep;
    st.levelSumR[s] = st.levelSumR[s] + std::fabs(stageR) * b.windowStep;
    if (st.windowPhase[s] > 1.0) {
      st.levelOldL[s] = st.levelPrevL[s];
      st.levelPrevL[s] = st.levelNewL[s];
      st.levelNewL[s] = st.levelSumL[s];
      st.levelSumL[s] = 0.0;
      st.levelOldR[s] = st.levelPrevR[s];
      st.levelPrevR[s] = st.levelNewR[s];
      st.levelNewR[s] = st.levelSumR[s];
      st.levelSumR[s] = 0.0;
      st.windowPhase[s] = 0.0;
    }
    const double t = b.interpScale * st.windowPhase[s];
    const double u = 1.0 - t;
    const double envL = envelope(st.levelNewL[s], st.levelPrevL[s], st.levelOldL[s], t, u);
    const double envR = envelope(st.levelNewR[s], st.levelPrevR[s], st.levelOldR[s], t, u);

    xL = stageGain(envL, b.gainMax) * stageL;
    xR = stageGain(envR, b.gainMax) * stageR;
  }
  left = xL;
  right = xR;
}

}  // namespace

Processor::Processor(RandomSource random) : state_{} {
  resetFilterAndEnvelope(state_);
  state_.noiseStateL = drawNoiseState(random);
  state_.noiseStateR = drawNoiseState(random);
}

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
  b.interpScale = 1.0 - (static_cast<double>(b.windowLength) /
                         (static_cast<double>(b.windowLength) + 1.0)) *
                            b.windowStep;

  b.firstCoeff = 0.92 / coefficientRateScale + coefficientRateScale * 0.01;
  return b;
}

template <typename Sample, bool kDither>
void Processor::process(const Sample* const* inputs, Sample* const* outputs, int32_t frames,
                        float sampleRate, const ParameterValues& params) {
  ScopedIeeeDefaults ieeeDefaults;
  const BlockValues block = computeBlockValues(sampleRate, params, state_);
  if (frames <= 0) return;

  const Sample* inL = inputs[0];
  const Sample* inR = inputs[1];
  Sample* outL = outputs[0];
  Sample* outR = outputs[1];
  for (int32_t i = 0; i < frames; ++i) {
    double left = guardSample(static_cast<double>(inL[i]), state_.noiseStateL);
    double right = guardSample(static_cast<double>(inR[i]), state_.noiseStateR);
    runChain(state_, block, left, right);

    // Whatever got the chain out of the numbers (a parameter far outside its
    // range, an absurd rate) is forgotten: the frame is silent and the next one
    // starts from fresh filters and envelopes.
    const bool silenced = !std::isfinite(left) || !std::isfinite(right);
    if (silenced) resetFilterAndEnvelope(state_);
    left = silenced ? 0.0 : rescaleAndLimit(left, block);
    right = silenced ? 0.0 : rescaleAndLimit(right, block);

    if constexpr (kDither) {
      const float l = ditherToFloat(left, state_.noiseStateL);
      const float r = ditherToFloat(right, state_.noiseStateR);
      outL[i] = silenced ? 0.0f : l;
      outR[i] = silenced ? 0.0f : r;
    } else {
      state_.noiseStateL = xorshiftStep(state_.noiseStateL);
      state_.noiseStateR = xorshiftStep(state_.noiseStateR);
      outL[i] = left;
      outR[i] = right;
    }
  }
}

void Processor::processReplacing(const float* const* inputs, float* const* outputs,
                                 int32_t frames, float sampleRate, const ParameterValues& params) {
  process<float, true>(inputs, outputs, frames, sampleRate, params);
}

void Processor::processDoubleReplacing(const double* const* inputs, double* const* outputs,
                                       int32_t frames, float sampleRate,
                                       const ParameterValues& params) {
  process<double, false>(inputs, outputs, frames, sampleRate, params);
}

}  // namespace tarnwick::dsp
