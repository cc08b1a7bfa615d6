#pragma once
// The ten stored parameter values.
//
// Hosts set values from any thread, automation from the audio thread too,
// while the processor reads them once per block; each value is an atomic so
// it is always written and read whole, and no lock is taken. A value is
// written with release and read with acquire, so that whoever reads a value
// also sees what its writer did before it (core::Effect's state loads rely
// on that); on x86 that costs nothing over a plain access.

#include <array>
#include <atomic>
#include <cstdint>

#include "core/parameter_table.h"
#include "dsp/processor_state.h"

namespace tarnwick::core {

class ParameterSet {
 public:
  // Every value at its default.
  ParameterSet();

  // An index outside the table is not an error: a set is ignored, a get
  // gives 0.0. Values are stored as given, bit for bit, out of range ones and
  // not-a-number too; only a state restore clamps.
  void set(int32_t index, float value);
  float get(int32_t index) const;

  // All ten values, read once, for one processing block.
  dsp::ParameterValues snapshot() const;

 private:
  std::array<std::atomic<float>, kParameterCount> values_;
};

}  // namespace tarnwick::core
