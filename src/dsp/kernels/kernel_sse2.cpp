// The pipeline on SSE2, two doubles per register: one stage, both channels.
// SSE2 is the baseline of every x86 target, so this kernel always runs there.
#include <emmintrin.h>

#include "dsp/kernels/lane_state.h"

namespace tarnwick::dsp::kernels {
namespace {

struct Sse2 {
  using T = __m128d;
  using Mask = __m128d;
  static constexpr int kWidth = 2;
  // Measured: with sixteen registers to a band, the band sums gain nothing
  // from registers, and the gains of a full step do better in one go.
  static constexpr bool kBandSumsInRegisters = false;
  static constexpr bool kGainsAmidCascade = false;

  static T load(const double* p) { return _mm_load_pd(p); }
  static void store(double* p, T v) { _mm_store_pd(p, v); }
  static T broadcast(double v) { return _mm_set1_pd(v); }
  static T add(T a, T b) { return _mm_add_pd(a, b); }
  static T sub(T a, T b) { return _mm_sub_pd(a, b); }
  static T mul(T a, T b) { return _mm_mul_pd(a, b); }
  static T absolute(T v) { return _mm_andnot_pd(_mm_set1_pd(-0.0), v); }
  static T max(T a, T b) { return _mm_max_pd(a, b); }
  static T min(T a, T b) { return _mm_min_pd(a, b); }
  static Mask greater(T a, T b) { return _mm_cmpgt_pd(a, b); }
  static Mask lessEqual(T a, T b) { return _mm_cmple_pd(a, b); }
  static T select(Mask m, T a, T b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
  static Mask either(Mask a, Mask b) { return _mm_or_pd(a, b); }
  static bool anyOf(Mask m) { return _mm_movemask_pd(m) != 0; }

  static T handOn(T previous, T) { return previous; }
  static T takeInput(double left, double right, T) { return _mm_set_pd(right, left); }
  static void storeLastStage(T v, double* left, double* right) {
    _mm_storel_pd(left, v);
    _mm_storeh_pd(right, v);
  }
};

}  // namespace
}  // namespace tarnwick::dsp::kernels

#include "dsp/kernels/pipeline.h"

namespace tarnwick::dsp::kernels {

bool runSse2Kernel(KernelLanes& lanes, const KernelBlock& block, double* left, double* right,
                   int32_t frames) {
  return Pipeline<Sse2>::run(lanes, block, left, right, frames);
}

}  // namespace tarnwick::dsp::kernels
