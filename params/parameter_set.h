#pragma once
// The ten stored parameter values and what the host asks of them: set and get
// by index, name, label and display text, and the saved state block.
//
// The host sets values from any thread, automation from the audio thread too,
// while the processor reads them once per block; each value is a relaxed
// atomic so it is always written and read whole, and no lock is taken.

#include <array>
#include <atomic>
#include <cstdint>

#include "dsp/processor.h"
#include "params/parameter_table.h"

namespace tarnwick::params {

// The saved state: the ten values as little-endian IEEE floats in parameter
// order, nothing else.
inline constexpr int32_t kStateBlockSize = kParameterCount * 4;
using StateBlock = std::array<unsigned char, kStateBlockSize>;

class ParameterSet {
 public:
  // Every value at its default.
  ParameterSet();

  // An index outside 0..9 is not an error: a set is ignored, a get gives 0.0.
  // Values are stored as given, bit for bit; only a restore clamps.
  void set(int32_t index, float value);
  float get(int32_t index) const;

  // Each writes at most 8 characters and a terminator into text (9 bytes),
  // and does not touch text at all for an index outside the set.
  void copyName(int32_t index, char* text) const;
  void copyLabel(int32_t index, char* text) const;
  void copyDisplay(int32_t index, char* text) const;

  // All ten values, read once, for one processing block.
  dsp::ParameterValues snapshot() const;

  // Writes the ten values into block unchanged.
  void save(StateBlock& block) const;

  // Reads the first 40 bytes of data and stores each value clamped into 0..1
  // (not-a-number is kept). A block shorter than 40 bytes, or none, carries no
  // whole state and is ignored; nothing beyond byteSize is read.
  void restore(const void* data, int32_t byteSize);

 private:
  static bool isValid(int32_t index) { return index >= 0 && index < kParameterCount; }

  std::array<std::atomic<float>, kParameterCount> values_;
};

}  // namespace tarnwick::params
