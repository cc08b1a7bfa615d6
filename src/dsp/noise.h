#pragma once
// The per-channel noise generator behind the input guard and the dither: a 32-bit
// xorshift with the shift triple 13, 17, 5.

#include <cstdint>

#include "dsp/processor.h"

namespace tarnwick::dsp {

constexpr uint32_t xorshiftStep(uint32_t s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// A state is (r * 4294967295) mod 2^32 for the next rand() value r, drawn again
// while it is below 16386; in practice only a draw of 0 repeats, and the state is
// never 0.
inline uint32_t drawNoiseState(RandomSource random) {
  uint32_t state;
  do {
    state = static_cast<uint32_t>(random()) * 4294967295u;
  } while (state < 16386u);
  return state;
}

}  // namespace tarnwick::dsp
