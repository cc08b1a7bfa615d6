#include "core/state_block.h"

#include <cstdint>
#include <cstring>

namespace tarnwick::core {

namespace {

// The block's byte order is fixed whatever the machine's, so the bytes are
// assembled from the bit pattern explicitly.
void storeLittleEndian(float value, unsigned char* bytes) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
}

float loadLittleEndian(const unsigned char* bytes) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Comparisons with not-a-number are false, so such a value passes unchanged.
float clampToRange(float value) {
  if (value < kMinimumValue) return kMinimumValue;
  if (value > kMaximumValue) return kMaximumValue;
  return value;
}

}  // namespace

// The values are taken as one snapshot, which comes back in memory: a float
// returned from a call travels through the x87 stack on 32-bit x86, and that
// would quiet a signalling not-a-number.
void saveState(const ParameterSet& parameters, StateBlock& block) {
  const dsp::ParameterValues values = parameters.snapshot();
  for (int i = 0; i < kParameterCount; ++i) storeLittleEndian(values[i], &block[4 * i]);
}

void restoreState(ParameterSet& parameters, const void* data, size_t size) {
  if (!data || size < kStateBlockSize) return;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (int i = 0; i < kParameterCount; ++i) {
    parameters.set(i, clampToRange(loadLittleEndian(&bytes[4 * i])));
  }
}

}  // namespace tarnwick::core
