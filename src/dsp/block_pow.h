#pragma once
// pow(x, y) for the block control law's one call per block, correctly rounded
// (barring cases closer to a rounding boundary than about 2^-100), so every
// target computes the same gain. The C libraries of our targets do not agree:
// glibc's and the Windows runtimes' pow differ in the last place for about one
// parameter value in a thousand.
//
// Domain: x > 1 and y > 0, both finite or infinite; the result is then above 1.
// Works in double-double arithmetic (a value as an unevaluated sum hi + lo) with
// plain IEEE operations, which -ffp-contract=off keeps unfused.

#include <cmath>

namespace tarnwick::dsp {
namespace blockpow {

struct DoubleDouble {
  double hi;
  double lo;
};

constexpr DoubleDouble twoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

constexpr DoubleDouble fastTwoSum(double a, double b) {  // needs |a| >= |b|
  const double s = a + b;
  return {s, b - (s - a)};
}

// Dekker's exact product, for |a|, |b| well below 2^996.
constexpr DoubleDouble twoProduct(double a, double b) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double p = a * b;
  const double ta = kSplitter * a, tb = kSplitter * b;
  const double ah = ta - (ta - a), al = a - ah;
  const double bh = tb - (tb - b), bl = b - bh;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

constexpr DoubleDouble add(DoubleDouble a, DoubleDouble b) {
  const DoubleDouble s = twoSum(a.hi, b.hi);
  const DoubleDouble t = twoSum(a.lo, b.lo);
  DoubleDouble r = fastTwoSum(s.hi, s.lo + t.hi);
  return fastTwoSum(r.hi, r.lo + t.lo);
}

constexpr DoubleDouble mul(DoubleDouble a, DoubleDouble b) {
  const DoubleDouble p = twoProduct(a.hi, b.hi);
  return fastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

constexpr DoubleDouble mul(DoubleDouble a, double b) {
  const DoubleDouble p = twoProduct(a.hi, b);
  return fastTwoSum(p.hi, p.lo + a.lo * b);
}

constexpr DoubleDouble div(DoubleDouble a, DoubleDouble b) {
  const double q1 = a.hi / b.hi;
  const DoubleDouble r1 = add(a, mul(b, -q1));
  const double q2 = r1.hi / b.hi;
  const DoubleDouble r2 = add(r1, mul(b, -q2));
  const double q3 = r2.hi / b.hi;
  return add(fastTwoSum(q1, q2), DoubleDouble{q3, 0.0});
}

// Coefficient tables, formed at compile time with the same operations.
template <int kCount>
struct SeriesTable {
  DoubleDouble c[kCount];
};

// 1 / (2i + 1): the atanh series.
constexpr SeriesTable<21> makeOddReciprocals() {
  SeriesTable<21> t{};
  for (int i = 0; i < 21; ++i)
    t.c[i] = div(DoubleDouble{1.0, 0.0}, DoubleDouble{2.0 * i + 1.0, 0.0});
  return t;
}

// 1 / i!: the exponential series.
constexpr SeriesTable<28> makeInverseFactorials() {
  SeriesTable<28> t{};
  t.c[0] = {1.0, 0.0};
  for (int i = 1; i < 28; ++i) t.c[i] = div(t.c[i - 1], DoubleDouble{static_cast<double>(i), 0.0});
  return t;
}

inline constexpr SeriesTable<21> kOddReciprocals = makeOddReciprocals();
inline constexpr SeriesTable<28> kInverseFactorials = makeInverseFactorials();

inline constexpr DoubleDouble kLn2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};

// log(x) for finite x > 0: x = 2^k m with m in [sqrt(1/2), sqrt(2)), and
// log m = 2 atanh(s) with s = (m - 1) / (m + 1), |s| < 0.172.
inline DoubleDouble log(double x) {
  int k = 0;
  double m = std::frexp(x, &k);
  if (m < 0.70710678118654752) {
    m = m * 2.0;
    k = k - 1;
  }
  const DoubleDouble s = div(DoubleDouble{m - 1.0, 0.0}, twoSum(m, 1.0));
  const DoubleDouble s2 = mul(s, s);
  // 2 s (1 + s^2/3 + s^4/5 + ...), 2^-110 after the s^41 term.
  DoubleDouble series = kOddReciprocals.c[20];
  for (int i = 19; i >= 0; --i) series = add(mul(series, s2), kOddReciprocals.c[i]);
  const DoubleDouble logM = mul(mul(s, series), 2.0);
  return add(mul(kLn2, static_cast<double>(k)), logM);
}

}  // namespace blockpow

// x^y for x > 1, y > 0 (see above); infinite when the result overflows.
inline double blockPow(double x, double y) {
  using namespace blockpow;
  if (!(x < HUGE_VAL) || !(y < HUGE_VAL)) return HUGE_VAL;
  const DoubleDouble t = mul(log(x), y);
  if (t.hi > 709.8) return HUGE_VAL;
  // t = n ln 2 + r with |r| <= ln2 / 2; exp(r) by its Taylor series to r^27.
  const double n = std::nearbyint(t.hi / kLn2.hi);
  const DoubleDouble r = add(t, mul(kLn2, -n));
  DoubleDouble sum = kInverseFactorials.c[27];
  for (int i = 26; i >= 0; --i) sum = add(mul(sum, r), kInverseFactorials.c[i]);
  // sum.hi is the nearest double to the sum; the scaling by 2^n is exact
  // (2^n is split in two so that n = 1024 can still give a finite result).
  const int half = static_cast<int>(n) / 2;
  return std::ldexp(std::ldexp(sum.hi, half), static_cast<int>(n) - half);
}

}  // namespace tarnwick::dsp
