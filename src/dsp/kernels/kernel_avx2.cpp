// The pipeline on AVX2, four doubles per register: two neighbouring stages,
// both channels each. Built with AVX2 enabled for this file only and called
// only when the CPU and the operating system support it.
#include <immintrin.h>

#include "dsp/kernels/lane_state.h"

namespace tarnwick::dsp::kernels {
namespace {

struct Avx2 {
  using T = __m256d;
  using Mask = __m256d;
  static constexpr int kWidth = 4;
  // Measured: the band sums do better in registers (by about 1 %), the gains
  // spread over the cascade.
  static constexpr bool kBandSumsInRegisters = true;
  static constexpr bool kGainsAmidCascade = true;

  static T load(const double* p) { return _mm256_load_pd(p); }
  static void store(double* p, T v) { _mm256_store_pd(p, v); }
  static T broadcast(double v) { return _mm256_set1_pd(v); }
  static T add(T a, T b) { return _mm256_add_pd(a, b); }
  static T sub(T a, T b) { return _mm256_sub_pd(a, b); }
  static T mul(T a, T b) { return _mm256_mul_pd(a, b); }
  static T absolute(T v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }
  static T max(T a, T b) { return _mm256_max_pd(a, b); }
  static T min(T a, T b) { return _mm256_min_pd(a, b); }
  static Mask greater(T a, T b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
  static Mask lessEqual(T a, T b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
  static T select(Mask m, T a, T b) { return _mm256_blendv_pd(b, a, m); }
  static Mask either(Mask a, Mask b) { return _mm256_or_pd(a, b); }
  static bool anyOf(Mask m) { return _mm256_movemask_pd(m) != 0; }

  // [previous's second stage, current's first stage]
  static T handOn(T previous, T current) { return _mm256_permute2f128_pd(previous, current, 0x21); }
  // [the new frame, current's first stage]
  static T takeInput(double left, double right, T current) {
    return _mm256_permute2f128_pd(_mm256_castpd128_pd256(_mm_set_pd(right, left)), current, 0x20);
  }
  static void storeLastStage(T v, double* left, double* right) {
    const __m128d last = _mm256_extractf128_pd(v, 1);
    _mm_storel_pd(left, last);
    _mm_storeh_pd(right, last);
  }
};

}  // namespace
}  // namespace tarnwick::dsp::kernels

#include "dsp/kernels/pipeline.h"

namespace tarnwick::dsp::kernels {

bool runAvx2Kernel(KernelLanes& lanes, const KernelBlock& block, double* left, double* right,
                   int32_t frames) {
  return Pipeline<Avx2>::run(lanes, block, left, right, frames);
}

}  // namespace tarnwick::dsp::kernels
