// Moving the chain state between its canonical layout and the kernels' lanes.
#include "dsp/kernels/lane_state.h"

namespace tarnwick::dsp::kernels {

void loadLanes(const ProcessorState& state, LaneState& lanes) {
  for (int s = 0; s < kStageCount; ++s) {
    const int left = 2 * s;
    const int right = 2 * s + 1;
    for (int b = 0; b < kBandCount; ++b) {
      lanes.low[b][left] = state.bandLowL[s][b];
      lanes.low[b][right] = state.bandLowR[s][b];
      lanes.diff[b][left] = state.bandDiffL[s][b];
      lanes.diff[b][right] = state.bandDiffR[s][b];
    }
    lanes.levelNew[left] = state.levelNewL[s];
    lanes.levelNew[right] = state.levelNewR[s];
    lanes.levelPrev[left] = state.levelPrevL[s];
    lanes.levelPrev[right] = state.levelPrevR[s];
    lanes.levelOld[left] = state.levelOldL[s];
    lanes.levelOld[right] = state.levelOldR[s];
    lanes.levelSum[left] = state.levelSumL[s];
    lanes.levelSum[right] = state.levelSumR[s];
    lanes.windowPhase[left] = state.windowPhase[s];
    lanes.windowPhase[right] = state.windowPhase[s];
  }
}

// Both lanes of a stage receive the same phase operations, so either holds the
// stage's phase.
void storeLanes(const LaneState& lanes, ProcessorState& state) {
  for (int s = 0; s < kStageCount; ++s) {
    const int left = 2 * s;
    const int right = 2 * s + 1;
    for (int b = 0; b < kBandCount; ++b) {
      state.bandLowL[s][b] = lanes.low[b][left];
      state.bandLowR[s][b] = lanes.low[b][right];
      state.bandDiffL[s][b] = lanes.diff[b][left];
      state.bandDiffR[s][b] = lanes.diff[b][right];
    }
    state.levelNewL[s] = lanes.levelNew[left];
    state.levelNewR[s] = lanes.levelNew[right];
    state.levelPrevL[s] = lanes.levelPrev[left];
    state.levelPrevR[s] = lanes.levelPrev[right];
    state.levelOldL[s] = lanes.levelOld[left];
    state.levelOldR[s] = lanes.levelOld[right];
    state.levelSumL[s] = lanes.levelSum[left];
    state.levelSumR[s] = lanes.levelSum[right];
    state.windowPhase[s] = lanes.windowPhase[left];
  }
}

// The chain forms each stage's coefficients afresh, c(b + 1) = c(b) * coeffRatio
// from firstCoeff; the products are the same at every stage, so they are formed
// once here, by the same operations.
KernelBlock makeKernelBlock(const BlockValues& block, const double* bandGain) {
  KernelBlock k{};
  double c = block.firstCoeff;
  for (int b = 0; b < kBandCount; ++b) {
    k.coeff[b] = c;
    k.complement[b] = 1.0 - c;
    k.bandGain[b] = bandGain[b];
    c = c * block.coeffRatio;
  }
  k.windowStep = block.windowStep;
  k.interpScale = block.interpScale;
  k.gainMax = block.gainMax;
  return k;
}

}  // namespace tarnwick::dsp::kernels
