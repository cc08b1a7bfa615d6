#pragma once
// Sine for the gain law, on [0, kGainSinePio2Hi] only; the caller clamps first.
//
// Why not std::sin: every libm rounds differently, and the output must be the
// same bits on every compiler and target. This uses nothing but IEEE double
// +, -, * in a fixed order (no fma, no library call, no data-indexed table),
// so with -ffp-contract=off and SSE2 doubles it is reproducible everywhere and
// a SIMD kernel can match it lane for lane.
//
// Accuracy: faithfully rounded (error < 1 ulp, the result is always one of the
// two doubles around the true sine); gainSine(0) == 0 and
// gainSine(kGainSinePio2Hi) == 1 exactly. Worst-case error budget:
//   v <= pi/4: sin v = v + v^3 P(v^2), Taylor to degree 17 (truncation under
//     0.001 ulp). v is exact, the correction is at most 0.08 of the result
//     and carries under ~5 roundings of relative error: <= 0.38 ulp, plus
//     0.5 ulp for the final add.
//   v > pi/4: sin v = cos t with t = pi/2 - v = x + y, x = kGainSinePio2Hi - v
//     (exact by Sterbenz, since v is within a factor 2 of it) and
//     y = kGainSinePio2Lo. cos(x + y) ~= cos x - x*y; the term dropped with
//     that, x^3 y / 6, is below 0.05 ulp. The leading 1 - z/2 is formed with
//     its rounding error recovered exactly, so what is left is the rounding
//     of z = x*x (<= 0.25 ulp once halved), the tail (Taylor to degree 16,
//     truncation under 0.01 ulp; it and the two small adds cost under 0.1
//     ulp), and 0.5 ulp for the final add.
// Either way the budget stays under 0.9 ulp, so the result is faithful.
// Measured maximum: 0.79 ulp, just above the split.
//
// Operation order a vector version must reproduce, per lane (both branches are
// straight-line and safe to evaluate for every v in the domain, so evaluate
// both and select):
//   small:  z = v*v
//           p = kGainSineS[7];  for k = 6..0: p = kGainSineS[k] + z*p
//           small = v + ((z*v)*p)
//   large:  x  = kGainSinePio2Hi - v
//           z  = x*x
//           q  = kGainSineC[6];  for k = 5..0: q = kGainSineC[k] + z*q
//           hz = 0.5*z
//           w  = 1.0 - hz
//           large = w + ((((1.0 - w) - hz) + (((z*z)*q) - (x*kGainSinePio2Lo))))
//   result = (v <= kGainSineSplit) ? small : large
// Every step is one rounded IEEE operation; no fused multiply-add, no
// reassociation. Results also match under DAZ/FTZ for all normal v; only a
// subnormal v differs there (it comes out as 0 instead of v).

namespace tarnwick::dsp {

// The double nearest pi/2 and what it leaves out (pi/2 - kGainSinePio2Hi,
// rounded; the residue after that is ~1.5e-33, far below anything that shows).
inline constexpr double kGainSinePio2Hi = 0x1.921fb54442d18p+0;   // 1.5707963267948966
inline constexpr double kGainSinePio2Lo = 0x1.1a62633145c07p-54;  // 6.123233995736766e-17

// Branch point, kGainSinePio2Hi / 2 exactly. Above it, kGainSinePio2Hi - v is
// exact; below it, the odd series is the more accurate one.
inline constexpr double kGainSineSplit = 0x1.921fb54442d18p-1;

// Taylor coefficients as correctly rounded reciprocals of factorials (the
// factorials themselves are exact doubles).
// kGainSineS[k] multiplies v^(2k+3): -1/3!, 1/5!, ..., 1/17!.
// One coefficient a line, as the series reads.
// clang-format off
inline constexpr double kGainSineS[8] = {
    -1.0 / 6.0,
    1.0 / 120.0,
    -1.0 / 5040.0,
    1.0 / 362880.0,
    -1.0 / 39916800.0,
    1.0 / 6227020800.0,
    -1.0 / 1307674368000.0,
    1.0 / 355687428096000.0,
};
// clang-format on
// kGainSineC[k] multiplies x^(2k+4): 1/4!, -1/6!, ..., 1/16!.
// clang-format off
inline constexpr double kGainSineC[7] = {
    1.0 / 24.0,
    -1.0 / 720.0,
    1.0 / 40320.0,
    -1.0 / 3628800.0,
    1.0 / 479001600.0,
    -1.0 / 87178291200.0,
    1.0 / 20922789888000.0,
};
// clang-format on

// Written for any number type that behaves like double (the benchmark counts
// its operations); on double it is the function the comment above describes.
template <typename Number>
inline Number gainSine(Number v) {
  if (v <= kGainSineSplit) {
    const Number z = v * v;
    Number p = kGainSineS[7];
    p = kGainSineS[6] + (z * p);
    p = kGainSineS[5] + (z * p);
    p = kGainSineS[4] + (z * p);
    p = kGainSineS[3] + (z * p);
    p = kGainSineS[2] + (z * p);
    p = kGainSineS[1] + (z * p);
    p = kGainSineS[0] + (z * p);
    return v + ((z * v) * p);
  }
  const Number x = kGainSinePio2Hi - v;
  const Number z = x * x;
  Number q = kGainSineC[6];
  q = kGainSineC[5] + (z * q);
  q = kGainSineC[4] + (z * q);
  q = kGainSineC[3] + (z * q);
  q = kGainSineC[2] + (z * q);
  q = kGainSineC[1] + (z * q);
  q = kGainSineC[0] + (z * q);
  const Number hz = 0.5 * z;
  const Number w = 1.0 - hz;
  // 1 - w is exact (w is in [0.69, 1]) and so is subtracting hz from it: the
  // difference is the rounding error of w, which is a double.
  const Number wErr = (1.0 - w) - hz;
  return w + (wErr + (((z * z) * q) - (x * kGainSinePio2Lo)));
}

}  // namespace tarnwick::dsp
