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

}  // namespace

// A block holds a value that is not a number only when it was corrupted on
// the way (a damaged project or preset); kept, it would silence the effect
// until the parameter is moved, so it becomes the default. Infinities clamp
// like any other value.
float restoredValue(float x) {
  if (x < kMinimumValue) return kMinimumValue;
  if (x > kMaximumValue) return kMaximumValue;
  if (!(x == x)) return kDefaultValue;
  return x;
}

// The values are taken as one snapshot, which comes back in memory: a float
// returned from a call travels through the x87 stack on 32-bit x86, and that
// would quiet a signalling not-a-number.
void saveState(const ParameterSet& parameters, StateBlock& block) {
  saveState(parameters.snapshot(), block);
}

void saveState(const dsp::ParameterValues& values, StateBlock& block) {
  for (int i = 0; i < kParameterCount; ++i) storeLittleEndian(values[i], &block[4 * i]);
}

bool readStateValues(const void* data, size_t size, dsp::ParameterValues& values) {
  if (!data || size < kStateBlockSize) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (int i = 0; i < kParameterCount; ++i)
    values[static_cast<size_t>(i)] = loadLittleEndian(&bytes[4 * i]);
  return true;
}

void restoreState(ParameterSet& parameters, const void* data, size_t size) {
  dsp::ParameterValues values;
  if (!readStateValues(data, size, values)) return;
  for (int i = 0; i < kParameterCount; ++i)
    parameters.set(i, restoredValue(values[static_cast<size_t>(i)]));
}

}  // namespace tarnwick::core
