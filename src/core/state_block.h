#pragma once
// The effect's saved state: the ten parameter values as little-endian IEEE
// 32-bit floats in parameter order, 40 bytes with nothing else. Hosts keep
// these bytes in their projects, so the layout never changes.

#include <array>
#include <cstddef>

#include "core/parameter_set.h"

namespace tarnwick::core {

inline constexpr size_t kStateBlockSize = kParameterCount * 4;
using StateBlock = std::array<unsigned char, kStateBlockSize>;

// Writes the ten values into block unchanged, bit for bit.
void saveState(const ParameterSet& parameters, StateBlock& block);
void saveState(const dsp::ParameterValues& values, StateBlock& block);

// The ten values the first 40 bytes of data hold, as they are; false, with
// nothing read, for a block shorter than 40 bytes or none.
bool readStateValues(const void* data, size_t size, dsp::ParameterValues& values);

// The value a restore stores for x: x clamped into 0..1, and the default 0.5
// for not-a-number.
float restoredValue(float x);

// Stores the restored value of each of the ten values of data; bytes beyond
// the first 40 are ignored. A block shorter than 40 bytes, or none, carries
// no whole state and is ignored; nothing beyond size bytes is read.
void restoreState(ParameterSet& parameters, const void* data, size_t size);

}  // namespace tarnwick::core
