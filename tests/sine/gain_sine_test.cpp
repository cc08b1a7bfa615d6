#include "dsp/gain_sine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>

namespace {

using tarnwick::dsp::gainSine;
using tarnwick::dsp::kGainSinePio2Hi;
using tarnwick::dsp::kGainSineSplit;

constexpr double kUpperEnd = 1.5707963267948966;  // what callers clamp to

// x86-64 sinl is 80-bit and good to a few 1e-4 of a double ulp, so the bracket
// it gives is right unless the true value sits that close to a double; there a
// result off by one double would show as ~1 ulp and fail the max-error check.
bool haveWideReference() { return std::numeric_limits<long double>::digits >= 64; }

long double reference(double v) { return sinl(static_cast<long double>(v)); }

// Spacing of doubles in the binade of r (the subnormal spacing below that).
long double doubleUlpAt(long double r) {
  int e = 0;
  frexpl(r, &e);
  const long double ulp = ldexpl(1.0L, e - 53);
  const long double tiny = ldexpl(1.0L, -1074);
  return ulp < tiny ? tiny : ulp;
}

double nextUp(double d) { return std::nextafter(d, std::numeric_limits<double>::infinity()); }
double nextDown(double d) { return std::nextafter(d, -std::numeric_limits<double>::infinity()); }

class ErrorSweep {
 public:
  explicit ErrorSweep(std::string name) : name_(std::move(name)) {}

  void add(double v) {
    const long double ref = reference(v);
    const double got = gainSine(v);
    const double nearest = static_cast<double>(ref);
    double lo = nearest;
    double hi = nearest;
    if (static_cast<long double>(nearest) < ref) hi = nextUp(nearest);
    if (static_cast<long double>(nearest) > ref) lo = nextDown(nearest);
    if (got != lo && got != hi && ++outside_ <= 5) {
      ADD_FAILURE() << name_ << ": gainSine(" << hex(v) << ") = " << hex(got) << ", not in ["
                    << hex(lo) << ", " << hex(hi) << "]";
    }
    const long double err = fabsl(static_cast<long double>(got) - ref) / doubleUlpAt(ref);
    if (err > maxUlp_) {
      maxUlp_ = err;
      maxAt_ = v;
    }
    ++count_;
  }

  // Checks and publishes the result so the worst case can be quoted.
  void finish() const {
    char line[200];
    std::snprintf(line, sizeof line, "%s: %zu points, max error %.4f ulp at v = %.17g (%a)",
                  name_.c_str(), count_, static_cast<double>(maxUlp_), maxAt_, maxAt_);
    std::printf("%s\n", line);
    ::testing::Test::RecordProperty(name_ + "_max_ulp", line);
    EXPECT_EQ(outside_, 0u) << name_ << ": results outside the bracketing doubles";
    EXPECT_LT(maxUlp_, 1.0L) << line;
  }

 private:
  static std::string hex(double d) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%a", d);
    return buf;
  }

  std::string name_;
  std::size_t count_ = 0;
  std::size_t outside_ = 0;
  long double maxUlp_ = 0.0L;
  double maxAt_ = 0.0;
};

TEST(GainSine, ExactAtDomainEnds) {
  EXPECT_EQ(gainSine(kUpperEnd), 1.0);
  const double atZero = gainSine(0.0);
  EXPECT_EQ(atZero, 0.0);
  EXPECT_FALSE(std::signbit(atZero));
}

TEST(GainSine, FaithfulOnDenseGridAndAroundSplit) {
  if (!haveWideReference()) GTEST_SKIP() << "long double is not wider than double here";

  // Step is a power-of-two fraction of the upper end, so the grid hits both
  // ends exactly.
  ErrorSweep grid("grid");
  constexpr int kSteps = 1 << 20;
  const double step = kUpperEnd / kSteps;
  for (int i = 0; i <= kSteps; ++i) grid.add(i * step);
  grid.finish();

  // Consecutive doubles either side of the branch point, where the two
  // formulas meet and both are at their least accurate.
  ErrorSweep seam("split");
  double below = kGainSineSplit;
  double above = kGainSineSplit;
  seam.add(kGainSineSplit);
  for (int i = 0; i < (1 << 17); ++i) {
    below = nextDown(below);
    above = nextUp(above);
    seam.add(below);
    seam.add(above);
  }
  seam.finish();
}

TEST(GainSine, FaithfulOnRandomPoints) {
  if (!haveWideReference()) GTEST_SKIP() << "long double is not wider than double here";
  std::mt19937_64 rng(0x7a2e5117u);

  ErrorSweep uniform("random");
  for (int i = 0; i < 1000000; ++i) {
    const double unit = static_cast<double>(rng() >> 11) * 0x1p-53;
    uniform.add(unit * kUpperEnd);
  }
  uniform.finish();

  // Uniform points never go below ~1e-16; these spread over every binade down
  // to the subnormals, where v*v underflows.
  ErrorSweep spread("random_binades");
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t bits = ((rng() % 1024) << 52) | (rng() >> 12);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (v <= kUpperEnd) spread.add(v);
  }
  spread.finish();
}

// The exact bits are shared with the vector kernel and with every target, so a
// reordered expression, a fused multiply-add slipped in by the compiler flags,
// or x87 arithmetic must show here even while the result stays faithful. The
// digest was taken on x86-64 (GCC and Clang) and matches i686 with SSE2; if
// the bits change on purpose, change the vector kernel with them.
TEST(GainSine, BitsMatchPinnedDigest) {
  constexpr int kSteps = 1 << 20;
  const double step = kUpperEnd / kSteps;
  std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a, bytes low to high
  for (int i = 0; i <= kSteps; ++i) {
    const double r = gainSine(i * step);
    std::uint64_t bits;
    std::memcpy(&bits, &r, sizeof bits);
    for (int k = 0; k < 8; ++k) {
      hash ^= (bits >> (8 * k)) & 0xffu;
      hash *= 0x100000001b3u;
    }
  }
  EXPECT_EQ(hash, 0xe4b81cf02d1dcee6u);
}

// Faithful rounding alone would allow a step down between neighbours; a gain
// law must not have one, least of all where the branches meet or where sine
// flattens out towards 1.
TEST(GainSine, NonDecreasingOverConsecutiveDoubles) {
  struct Window {
    const char* name;
    double start;
    int count;
  };
  const Window windows[] = {
      {"around split", kGainSineSplit - 0x1p-35, 1 << 20},
      {"up to the end", kUpperEnd - 0x1p-34, 1 << 18},
  };
  for (const Window& w : windows) {
    double v = w.start;
    double prev = gainSine(v);
    int drops = 0;
    for (int i = 0; i < w.count && v < kUpperEnd; ++i) {
      v = nextUp(v);
      const double cur = gainSine(v);
      if (cur < prev && ++drops <= 3) {
        ADD_FAILURE() << w.name << ": gainSine drops from " << prev << " to " << cur
                      << " at v = " << v;
      }
      prev = cur;
    }
    EXPECT_EQ(drops, 0) << w.name;
  }
}

}  // namespace
