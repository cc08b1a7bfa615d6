#pragma once
// The validator's random choices: a seeded generator whose sequence is the
// same on every platform, so that a seed repeats a run anywhere.

#include <cstdint>
#include <random>

namespace tarnwick::validator {

class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  // Check number index's own sequence, drawn from the run's seed and the
  // check's place, so that a seed repeats any one check exactly.
  static Random forCheck(uint64_t seed, int index) {
    return Random(seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(index));
  }
  uint64_t next() { return engine_(); }
  double uniform() { return double(engine_() >> 11) * 0x1.0p-53; }  // [0, 1)
  int below(int n) { return static_cast<int>(engine_() % static_cast<uint64_t>(n)); }

 private:
  std::mt19937_64 engine_;
};

}  // namespace tarnwick::validator
