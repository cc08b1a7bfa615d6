#pragma once
// The plain chain of sixteen stages: the readable definition of the sound.
//
// It is written once, for any number type that behaves like double, so that the
// benchmark can run the very same arithmetic on a counting type and report what
// a frame costs. The processor instantiates it on double and ProcessorState;
// the state type only needs ProcessorState's member names, and its slots may
// be of their own type (reads give a Number, writes take one).

#include <cmath>

#include "dsp/gain_sine.h"
#include "dsp/processor_state.h"

namespace tarnwick::dsp {

// One low-pass section: updates its two state values, adds the weighted band it
// removed to the stage's sum, and hands its low-pass output on as the next input.
template <typename Number, typename Slot>
inline void runSection(Slot& low, Slot& diff, Number& x, Number& sum, Number c, Number k,
                       Number gain) {
  const Number a = low;
  const Number d = (x - a) * c + k * diff;
  diff = d;
  const Number m = (d * c + a) * k;
  const Number y = x * c + m;
  low = m + y * c;
  sum = sum + (x - y) * gain;
  x = y;
}

template <typename Number>
inline Number envelope(Number newest, Number previous, Number oldest, Number t, Number u) {
  return ((oldest * u + previous * t) * u + previous) + (newest * t + previous * u) * t;
}

template <typename Number>
inline Number stageGain(Number env, Number gainMax) {
  using std::fmax;
  using std::fmin;
  Number v = (env * gainMax) * 0.23;
  v = fmin(fmax(v, Number(0.0)), Number(kGainSinePio2Hi));
  return 1.0 - gainSine(v);
}

template <typename Number, typename State>
void runChain(State& st, const BlockValues& b, Number& left, Number& right) {
  using std::fabs;
  Number xL = left;
  Number xR = right;
  for (int s = 0; s < kStageCount; ++s) {
    Number sumL = 0.0;
    Number sumR = 0.0;
    Number c = b.firstCoeff;
    for (int band = 0; band < kBandCount; ++band) {
      const Number k = 1.0 - c;
      runSection<Number>(st.bandLowL[s][band], st.bandDiffL[s][band], xL, sumL, c, k,
                         st.bandGain[band]);
      runSection<Number>(st.bandLowR[s][band], st.bandDiffR[s][band], xR, sumR, c, k,
                         st.bandGain[band]);
      c = c * b.coeffRatio;
    }
    const Number stageL = xL + sumL;
    const Number stageR = xR + sumR;

    st.windowPhase[s] = st.windowPhase[s] + b.windowStep;
    st.levelSumL[s] = st.levelSumL[s] + fabs(stageL) * b.windowStep;
    st.levelSumR[s] = st.levelSumR[s] + fabs(stageR) * b.windowStep;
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
    const Number t = b.interpScale * st.windowPhase[s];
    const Number u = 1.0 - t;
    const Number envL = envelope<Number>(st.levelNewL[s], st.levelPrevL[s], st.levelOldL[s], t, u);
    const Number envR = envelope<Number>(st.levelNewR[s], st.levelPrevR[s], st.levelOldR[s], t, u);

    xL = stageGain<Number>(envL, b.gainMax) * stageL;
    xR = stageGain<Number>(envR, b.gainMax) * stageR;
  }
  left = xL;
  right = xR;
}

}  // namespace tarnwick::dsp
