/*
 * Keeps the values in atomics and turns them into the host's texts, the processor's snapshot and
 * the saved bytes. Index checks sit in set, get and the copy methods, so host indices reach the
 * table only after passing isValid. Save and restore mirror each other through the little-endian
 * helpers, and restore alone clamps before it calls set.
 */
#include "params/parameter_set.h"

#include <cstring>

#include "vst/aeffect.h"
#include "vst/float2string.h"

namespace tarnwick::params {

namespace {

// Relaxed order guarantees each value by itself, not the group: a snapshot taken during a restore
// may mix old and new values.
constexpr auto kRelaxed = std::memory_order_relaxed;

// The block's byte order is fixed whatever the machine's, so the bytes are
// assembled from the bit pattern explicitly.
void storeLittleEndian(float value, unsigned char* bytes) {
  uint32_t bits;
  // Copying the bits keeps to the aliasing rules; 0.5f is 0x3F000000 and is stored as 00 00 00 3F.
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
}

float loadLittleEndian(const unsigned char* bytes) {
  uint32_t bits = 0;
  // The cast precedes the shift so that a high byte of 0x80 or more cannot run into the sign bit
  // of an int.
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Comparisons with not-a-number are false, so such a value passes unchanged.
float clampToUnit(float value) {
  if (value < 0.0f) return 0.0f;
  if (value > 1.0f) return 1.0f;
  return value;
}

}  // namespace

ParameterSet::ParameterSet() {
  for (auto& value : values_) value.store(kDefaultValue, kRelaxed);
}

void ParameterSet::set(int32_t index, float value) {
  if (isValid(index)) values_[index].store(value, kRelaxed);
}

float ParameterSet::get(int32_t index) const {
  return isValid(index) ? values_[index].load(kRelaxed) : 0.0f;
}

void ParameterSet::copyName(int32_t index, char* text) const {
  if (isValid(index)) vst::vst_strncpy(text, kParameterTable[index].name, vst::kVstMaxParamStrLen);
}

void ParameterSet::copyLabel(int32_t index, char* text) const {
  if (isValid(index)) {
    vst::vst_strncpy(text, kParameterTable[index].label, vst::kVstMaxParamStrLen);
  }
}

void ParameterSet::copyDisplay(int32_t index, char* text) const {
  if (isValid(index)) vst::float2string(get(index), text, vst::kVstMaxParamStrLen);
}

dsp::ParameterValues ParameterSet::snapshot() const {
  dsp::ParameterValues values;
  for (int i = 0; i < kParameterCount; ++i) values[i] = values_[i].load(kRelaxed);
  return values;
}

void ParameterSet::save(StateBlock& block) const {
  for (int i = 0; i < kParameterCount; ++i) storeLittleEndian(get(i), &block[4 * i]);
}

void ParameterSet::restore(const void* data, int32_t byteSize) {
  if (!data || byteSize < kStateBlockSize) return;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (int i = 0; i < kParameterCount; ++i) set(i, clampToUnit(loadLittleEndian(&bytes[4 * i])));
}

}  // namespace tarnwick::params
