// The pipeline on AVX-512F, eight doubles per register: four neighbouring
// stages, both channels each. Built with AVX-512F enabled for this file only
// and called only when the CPU and the operating system support it.
#include <immintrin.h>

// GCC 12 warns about the deliberately undefined source operand inside several
// AVX-512 intrinsics (its bug 105593) wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "dsp/kernels/lane_state.h"

namespace tarnwick::dsp::kernels {
namespace {

struct Avx512 {
  using T = __m512d;
  using Mask = __mmask8;
  static constexpr int kWidth = 8;
  // Measured: the band sums do better in registers (by about 4 %), the gains
  // spread over the cascade (by about 10 %).
  static constexpr bool kBandSumsInRegisters = true;
  static constexpr bool kGainsAmidCascade = true;

  static T load(const double* p) { return _mm512_load_pd(p); }
  static void store(double* p, T v) { _mm512_store_pd(p, v); }
  static T broadcast(double v) { return _mm512_set1_pd(v); }
  static T add(T a, T b) { return _mm512_add_pd(a, b); }
  static T sub(T a, T b) { return _mm512_sub_pd(a, b); }
  static T mul(T a, T b) { return _mm512_mul_pd(a, b); }
  // Integer and: the double-typed one needs AVX-512DQ.
  static T absolute(T v) {
    return _mm512_castsi512_pd(
        _mm512_and_si512(_mm512_castpd_si512(v), _mm512_set1_epi64(0x7FFFFFFFFFFFFFFFll)));
  }
  static T max(T a, T b) { return _mm512_max_pd(a, b); }
  static T min(T a, T b) { return _mm512_min_pd(a, b); }
  static Mask greater(T a, T b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
  static Mask lessEqual(T a, T b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
  static T select(Mask m, T a, T b) { return _mm512_mask_blend_pd(m, b, a); }
  static Mask either(Mask a, Mask b) { return static_cast<Mask>(a | b); }
  static bool anyOf(Mask m) { return m != 0; }

  // Lanes 6 and 7 of the concatenation's lower half, then lanes 0 to 5 of its
  // upper half: [previous's fourth stage, current's first three stages].
  static T handOn(T previous, T current) {
    return _mm512_castsi512_pd(
        _mm512_alignr_epi64(_mm512_castpd_si512(current), _mm512_castpd_si512(previous), 6));
  }
  static T takeInput(double left, double right, T current) {
    return handOn(_mm512_set_pd(right, left, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0), current);
  }
  static void storeLastStage(T v, double* left, double* right) {
    const __m128d last = _mm256_extractf128_pd(_mm512_extractf64x4_pd(v, 1), 1);
    _mm_storel_pd(left, last);
    _mm_storeh_pd(right, last);
  }
};

}  // namespace
}  // namespace tarnwick::dsp::kernels

#include "dsp/kernels/pipeline.h"

namespace tarnwick::dsp::kernels {

bool runAvx512Kernel(KernelLanes& lanes, const KernelBlock& block, double* left, double* right,
                     int32_t frames) {
  return Pipeline<Avx512>::run(lanes, block, left, right, frames);
}

}  // namespace tarnwick::dsp::kernels
