// The block law's pow: correctly rounded, so every target forms the same gain.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "dsp/block_pow.h"

namespace tarnwick::dsp {
namespace {

// Windows' powl is not accurate to its 64 bits, so only glibc's serves as the reference.
#if LDBL_MANT_DIG >= 64 && !defined(_WIN32)
// With an 80-bit reference, the correctly rounded double is known unless the
// true value lies within a few extended ulps of a rounding boundary.
TEST(BlockPow, IsCorrectlyRoundedOverTheGainRange) {
  std::mt19937_64 rng(0x5eed);
  int checked = 0;
  for (int i = 0; i < 200000; ++i) {
    // Every float parameter value from 0.5 up gives a gain above 1.
    const float v = std::uniform_real_distribution<float>(0.5f, 4.0f)(rng);
    const double g = (static_cast<double>(v) + 1.5) * 0.5;
    if (!(g > 1.0)) continue;
    const long double exact = std::pow(static_cast<long double>(g), 2.0L * g);
    const double nearest = static_cast<double>(exact);
    const long double ulp = std::nextafter(nearest, HUGE_VAL) - nearest;
    const long double towardBoundary = std::fabs(std::fabs(exact - nearest) - ulp / 2);
    if (towardBoundary < ulp * 1e-4L) continue;
    ASSERT_EQ(blockPow(g, 2.0 * g), nearest) << std::hexfloat << "g = " << g;
    ++checked;
  }
  EXPECT_GT(checked, 199000);
}
#endif

// Every build must form the same gains: a digest of the results for every 64th
// float parameter value from 0.5 to 4, pinned from the Linux build.
TEST(BlockPow, SameBitsOnEveryTarget) {
  uint64_t digest = 1469598103934665603ull;
  float v = 0.5f;
  for (int i = 0; v < 4.0f; ++i) {
    v = std::nextafter(v, 8.0f);
    if (i % 64) continue;
    const double g = (static_cast<double>(v) + 1.5) * 0.5;
    const double r = blockPow(g, 2.0 * g);
    uint64_t bits;
    std::memcpy(&bits, &r, sizeof bits);
    digest = (digest ^ bits) * 1099511628211ull;
  }
  EXPECT_EQ(digest, 0x626a06e016ee373eull) << std::hex << digest;
}

TEST(BlockPow, KnownValuesAndLimits) {
  EXPECT_EQ(blockPow(1.25, 2.5), 1.7469281074217107);
  EXPECT_EQ(blockPow(2.0, 10.0), 1024.0);
  EXPECT_EQ(blockPow(4.0, 0.5), 2.0);
  EXPECT_EQ(blockPow(1e10, 1e10), HUGE_VAL);
  EXPECT_EQ(blockPow(HUGE_VAL, HUGE_VAL), HUGE_VAL);
  EXPECT_EQ(blockPow(2.0, 1023.0), std::ldexp(1.0, 1023));
#ifndef _WIN32  // 64-bit Windows' own pow is several ulps off far out
  // Close to the top of the range, and from far outside the parameter range.
  for (double g : {1.0000001, 1.1, 3.0, 12.0, 50.5}) {
    const double expected = std::pow(g, 2.0 * g);
    EXPECT_LE(std::fabs(blockPow(g, 2.0 * g) - expected), std::fabs(expected) * 2.3e-16) << g;
  }
#endif
}

}  // namespace
}  // namespace tarnwick::dsp
