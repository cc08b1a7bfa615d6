#pragma once
// The effect's signal processor: sixteen stages of a twelve-band split with an
// envelope-driven gain law, then a rescale, a limit and (on the 32-bit path) a
// dither. It knows nothing of any host: it is handed the sample rate and the ten
// parameter values for each block and processes plain two-channel buffers.

#include <cstddef>
#include <cstdint>

#include "dsp/kernels/lane_state.h"
#include "dsp/processor_state.h"

namespace tarnwick::dsp {

namespace kernels {
struct KnownAnswerCheck;
}

class Processor {
 public:
  // The kernel is chosen here, once: Best takes the fastest this CPU and operating
  // system can run that has passed its known-answer check here. Any other choice
  // this machine cannot run, or that failed its check, falls back to Best, so
  // kernel() tells what is in use. Every choice gives the same bits. The first
  // construction that asks about a kernel runs its check, which allocates (and
  // may throw std::bad_alloc); processing never does.
  explicit Processor(RandomSource random, KernelChoice kernel = KernelChoice::Best);
  Processor(const Processor& other);
  Processor& operator=(const Processor& other);

  // Back to the state at construction: filters and envelopes cleared and the
  // noise states those construction drew, not new ones, so that a reset
  // instance renders what a new one made from the same draws would. The
  // kernel stays. Allocates nothing.
  void reset();

  // Replacing processing: frame i of both inputs is read before frame i of either
  // output is written, so in-place buffers are fine. A frame count of zero or less
  // only recomputes the block values.
  void processReplacing(const float* const* inputs, float* const* outputs, int32_t frames,
                        float sampleRate, const ParameterValues& params);
  void processDoubleReplacing(const double* const* inputs, double* const* outputs, int32_t frames,
                              float sampleRate, const ParameterValues& params);

  // The state in its canonical layout. A kernel keeps its own layout while it
  // runs; this brings the canonical copy up to date first. Writes through the
  // non-const overload are picked up by the next processing call (keep no
  // reference to it across calls).
  const ProcessorState& state() const;
  ProcessorState& state();

  KernelChoice kernel() const { return kernelChoice_; }
  const char* kernelName() const;
  // Whether this build and this machine can run `choice` (Reference and Best always can).
  static bool kernelRunnable(KernelChoice choice);
  static bool kernelCompiled(KernelChoice choice);

  // The block control law; writes state.bandGain and, for a block with frames,
  // the section coefficients.
  static BlockValues computeBlockValues(float sampleRate, const ParameterValues& params,
                                        ProcessorState& state);

  // Whether every band section is stable at that rate. The coefficients
  // depend on the rate alone: band b's is firstCoeff * coeffRatio^b, and from
  // about 3.06 MHz on coeffRatio passes 1, so that the upper bands'
  // coefficients grow with the rate. A section's recursion without input has
  // the determinant (1 - c)^2 (1 + c), which passes 1 where c passes the
  // golden ratio: from there (band 11, from 3,572,606 Hz) the section grows
  // without bound, frames that are no longer finite are silenced, and the
  // output is not the effect's; higher still (from about 4.9 to 5.3 MHz, as
  // parameters and input go) each stage's sum of bands cancels to 0 in every
  // frame, and only the dither is left.
  static bool bandFiltersStable(float sampleRate);

 private:
  friend struct kernels::KnownAnswerCheck;
  // Runs `kernel` as it is, proven or not: for the check itself.
  struct Unchecked {};
  Processor(RandomSource random, KernelChoice kernel, Unchecked);

  // A kernel call covers at most this many frames, so its buffers stay small.
  static constexpr int32_t kChunkFrames = 512;

  template <typename Sample, bool kDither>
  void process(const Sample* const* inputs, Sample* const* outputs, int32_t frames,
               float sampleRate, const ParameterValues& params);
  template <typename Sample, bool kDither>
  void processWithReference(const Sample* const* inputs, Sample* const* outputs, int32_t begin,
                            int32_t count, const BlockValues& block);
  template <typename Sample, bool kDither>
  bool processWithKernel(const Sample* const* inputs, Sample* const* outputs, int32_t begin,
                         int32_t count, const BlockValues& block,
                         const kernels::KernelBlock& kernelBlock);

  kernels::KernelLanes& lanes();
  const kernels::KernelLanes& lanes() const;
  void syncCanonicalState() const;
  const BlockValues& blockValues(float sampleRate, const ParameterValues& params);

  // Between calls the section, envelope and window state is current in the
  // lanes, in state_, or in both; bandGain and the noise states live in state_.
  mutable ProcessorState state_;
  mutable bool canonicalCurrent_ = true;
  bool lanesCurrent_ = false;

  // The noise states construction drew, for reset().
  uint32_t drawnNoiseL_;
  uint32_t drawnNoiseR_;

  KernelChoice kernelChoice_;
  kernels::KernelFunction kernelFunction_;

  // The block values depend only on the rate and the parameters, and hosts
  // mostly send the same ones call after call; the law's pow is dear next to a
  // small block. state_.bandGain is only ever written by the law (or through
  // the non-const state(), which drops this), so a hit may leave it alone.
  bool blockCacheValid_ = false;
  float cachedRate_ = 0.0f;
  ParameterValues cachedParams_{};
  BlockValues cachedBlock_{};

  // Hosts allocate the plug-in with no more than the default alignment, so the
  // lanes are placed at a 64-byte boundary inside this storage.
  alignas(16) unsigned char laneStorage_[sizeof(kernels::KernelLanes) + 64];
  double chainLeft_[kChunkFrames];
  double chainRight_[kChunkFrames];
};

}  // namespace tarnwick::dsp
