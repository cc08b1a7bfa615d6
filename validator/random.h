#pragma once
// The validator's random choices: a seeded generator whose sequence is the
// same on every platform, so that a seed repeats a run anywhere.

#include <cstdint>
#include <random>
#include <string_view>

namespace tarnwick::validator {

class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  // The named check's own sequence, drawn from the run's seed and the
  // check's name alone, so that a seed repeats any one check exactly
  // whichever checks run beside it, or before it.
  static Random forCheck(uint64_t seed, std::string_view name) {
    return Random(checkSeed(seed, name));
  }
  // The 64-bit FNV-1a hash of the name, added to the run's seed and the sum
  // mixed with splitmix64's finaliser, so that seeds one apart and names one
  // letter apart give sequences unlike each other.
  static uint64_t checkSeed(uint64_t seed, std::string_view name) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    uint64_t z = seed + hash + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t next() { return engine_(); }
  double uniform() { return double(engine_() >> 11) * 0x1.0p-53; }  // [0, 1)
  int below(int n) { return static_cast<int>(engine_() % static_cast<uint64_t>(n)); }

 private:
  std::mt19937_64 engine_;
};

}  // namespace tarnwick::validator
