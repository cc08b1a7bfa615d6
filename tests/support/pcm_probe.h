#pragma once
// Doubles that probe how a writer turns samples into integer PCM: the values
// where rounding, clipping and not-a-number are decided, and a long signal of
// integer arithmetic and exact IEEE operations alone, so that it is the same
// bits on every build.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace tarnwick::testing::pcm_probe {

// One step of 32-bit PCM, the finest the conversion rounds at.
inline constexpr double kStep32 = 0x1.0p-31;

inline std::vector<double> edgeValues() {
  using limits = std::numeric_limits<double>;
  std::vector<double> values = {0.0,
                                -0.0,
                                limits::denorm_min(),
                                -limits::denorm_min(),
                                limits::quiet_NaN(),
                                -limits::quiet_NaN(),
                                limits::infinity(),
                                -limits::infinity(),
                                limits::max(),
                                -limits::max()};
  // Exact halves and near halves of a 32-bit step, at and beside the
  // boundaries of a 24-bit (256) and a 16-bit (65536) step.
  for (double at : {0.0, 256.0, 65536.0, 131072.0, 8388608.0})
    for (double offset : {-1.5, -0.5, -0.4, 0.4, 0.5, 0.6, 1.5})
      for (double sign : {1.0, -1.0}) values.push_back(sign * (at + offset) * kStep32);
  // Halves of a 16-bit and of a 24-bit step.
  for (double half : {0.5, 1.5, 2.5, 32767.5}) {
    values.push_back(half * 0x1.0p-15);
    values.push_back(-half * 0x1.0p-15);
    values.push_back(half * 0x1.0p-23);
    values.push_back(-half * 0x1.0p-23);
  }
  // Full scale: the bounds libsndfile clips at, and the doubles beside them.
  for (double near : {2147483646.4, 2147483646.5, 2147483646.6, 2147483647.0, 2147483647.5,
                      2147483648.0, 2147483649.0})
    for (double sign : {1.0, -1.0}) values.push_back(sign * near * kStep32);
  for (double bound : {1.0, -1.0, 0x1.fffffffep-1}) {
    values.push_back(std::nextafter(bound, 2.0));
    values.push_back(std::nextafter(bound, -2.0));
  }
  values.insert(values.end(), {2.0, -2.0, 1e300, -1e300});
  return values;
}

// count values from a linear congruential generator: in turn one spread
// evenly over a little more than full scale, an exact half of a 32-bit step,
// one within half a 16-bit step of zero, and, with anyBits, any bit pattern
// at all (NaNs with payloads, infinities, denormals, huge values).
inline std::vector<double> signal(size_t count, bool anyBits, uint64_t seed = 1) {
  uint64_t state = seed;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state;
  };
  std::vector<double> values(count);
  for (size_t i = 0; i < count; ++i) {
    const uint64_t r = next();
    const auto top = static_cast<int64_t>(r) >> 32;  // a signed 32-bit number
    double v = 0.0;
    switch (i % (anyBits ? 4 : 3)) {
      case 0:
        v = static_cast<double>(static_cast<int64_t>(r) >> 11) * 0x1.4p-52;
        break;
      case 1:
        v = (static_cast<double>(top) + 0.5) * kStep32;
        break;
      case 2:
        v = static_cast<double>(top) * 0x1.0p-47;
        break;
      default:
        std::memcpy(&v, &r, sizeof v);
        break;
    }
    values[i] = v;
  }
  return values;
}

}  // namespace tarnwick::testing::pcm_probe
