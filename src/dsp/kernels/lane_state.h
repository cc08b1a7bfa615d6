#pragma once
// The contract between the processor and its SIMD kernels.
//
// A kernel runs the sixteen stages as a software pipeline: in step t, stage s
// works on frame t - s, so within a step the sixteen stages of both channels are
// 32 independent lanes. Lane 2s + c is stage s, channel c (0 left, 1 right), in
// every array below, whatever the kernel's vector width: a vector of W doubles at
// lane j * W holds stages j * W / 2 to (j + 1) * W / 2 - 1, both channels each,
// and passing the stage outputs on to the next stage is a shift by one stage.
//
// Every lane performs exactly the operations of the reference chain, in its
// order, so a kernel's output and state are the reference's bit for bit.
//
// This header is included by code compiled for different instruction sets, so it
// holds only types, constants and declarations: an inline function here could be
// emitted by a kernel's translation unit, with that kernel's instructions, and be
// the copy the linker keeps for everyone.

#include <cstdint>
#include <string>

#include "dsp/processor_state.h"

namespace tarnwick::dsp::kernels {

inline constexpr int kLaneCount = kStageCount * kChannelCount;

// The section, envelope and window state of the sixteen stages, one lane per
// stage and channel. The window phase is kept in both lanes of its stage.
struct alignas(64) LaneState {
  double low[kBandCount][kLaneCount];
  double diff[kBandCount][kLaneCount];
  double levelNew[kLaneCount];
  double levelPrev[kLaneCount];
  double levelOld[kLaneCount];
  double levelSum[kLaneCount];
  double windowPhase[kLaneCount];
};

// What the chain reads of the block values, with the section coefficients formed
// once for the block (they are the same for every stage).
struct KernelBlock {
  double coeff[kBandCount];
  double complement[kBandCount];  // 1.0 - coeff
  double bandGain[kBandCount];
  double windowStep;
  double interpScale;
  double gainMax;
};

inline constexpr int kStepScratchRows = 9;

// The lanes a kernel works on, and two it needs for filling and draining the
// pipeline inside one call: `start` is a copy of `current` as the call began,
// `finished` is scratch. The step scratch holds a kernel's intermediate values
// of one step, in memory on purpose: the registers are needed for the cascade.
struct KernelLanes {
  LaneState current;
  LaneState start;
  LaneState finished;
  alignas(64) double stepScratch[kStepScratchRows][kLaneCount];
};

// Runs `frames` (at least 1) guarded input frames through the chain; each
// frame's result after stage 15 replaces its input in `left` and `right`.
// Returns whether all those results are finite.
using KernelFunction = bool (*)(KernelLanes& lanes, const KernelBlock& block, double* left,
                                double* right, int32_t frames);

bool runSse2Kernel(KernelLanes& lanes, const KernelBlock& block, double* left, double* right,
                   int32_t frames);
bool runAvx2Kernel(KernelLanes& lanes, const KernelBlock& block, double* left, double* right,
                   int32_t frames);
bool runAvx512Kernel(KernelLanes& lanes, const KernelBlock& block, double* left, double* right,
                     int32_t frames);

// Between the canonical state and the lanes (baseline code, called outside the
// kernels).
void loadLanes(const ProcessorState& state, LaneState& lanes);
void storeLanes(const LaneState& lanes, ProcessorState& state);
KernelBlock makeKernelBlock(const BlockValues& block, const double* bandGain);

// The kernel for `choice` if it is compiled into this build and this CPU and
// operating system can run it; nullptr otherwise (and for the reference). It
// may not have passed its known-answer check: processors ask usableKernel().
KernelFunction kernelFunction(KernelChoice choice);
bool kernelCompiled(KernelChoice choice);
bool kernelRunnable(KernelChoice choice);

// No kernel runs on a machine before it has given, there, the reference's
// answer on a fixed input (windows closing, both branches of the gain law's
// sine, both paths), output bytes and final state; the first processor that
// asks about a kernel runs its check, once per process.
enum class KernelStatus { NotBuilt, NotRunnable, FailedCheck, Proven };
KernelStatus kernelStatus(KernelChoice choice);

// What Best means on this machine: the fastest proven kernel, and the faster
// ones passed over with the reason, fastest first.
struct KernelSelection {
  struct PassedOver {
    KernelChoice kernel;
    KernelStatus status;
  };
  KernelChoice kernel = KernelChoice::Reference;
  PassedOver passedOver[3] = {};
  int passedOverCount = 0;
};
KernelSelection kernelSelection();
KernelChoice bestKernel();
// `choice` where it is proven here, else the best.
KernelChoice usableKernel(KernelChoice choice);

const char* kernelChoiceName(KernelChoice choice);
// "not built", "not runnable here", "failed its known-answer check", "proven".
const char* kernelStatusText(KernelStatus status);
// The kernel and why each faster one is not used, as "sse2 (avx512 not runnable
// here, avx2 failed its known-answer check)".
std::string kernelSelectionText(const KernelSelection& selection);

// The check's parts, for tests and the benchmark: the digest of what `choice`
// (the reference or a kernel this machine can run; 0 for any other) makes of
// the known-answer input, and whether that is the known answer. The check
// allocates, and throws std::bad_alloc when it cannot, as does whatever runs
// it for the first time (kernelStatus, kernelSelection, usableKernel, a
// processor's construction).
uint64_t knownAnswerDigest(KernelChoice choice);
bool passesKnownAnswerCheck(KernelChoice choice);

// For tests only: from now on `choice`'s check sees one output bit flipped, and
// so fails, until clearKnownAnswerFaults() (which clears the faults of every
// kernel). Processors made before keep their kernel. Not to be called while
// other threads make processors.
void injectKnownAnswerFault(KernelChoice choice);
void clearKnownAnswerFaults();

}  // namespace tarnwick::dsp::kernels
