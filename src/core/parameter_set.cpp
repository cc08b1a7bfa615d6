/*
 * Stores and loads each parameter value as its own atomic, with nothing here tying the ten
 * together.
 */
#include "core/parameter_set.h"

namespace tarnwick::core {

namespace {
constexpr auto kRelease = std::memory_order_release;
constexpr auto kAcquire = std::memory_order_acquire;
}  // namespace

ParameterSet::ParameterSet() {
  for (auto& value : values_) value.store(kDefaultValue, kRelease);
}

void ParameterSet::set(int32_t index, float value) {
  // Unchecked, an index of -1 would become a huge unsigned subscript.
  if (isParameterIndex(index)) values_[index].store(value, kRelease);
}

float ParameterSet::get(int32_t index) const {
  return isParameterIndex(index) ? values_[index].load(kAcquire) : 0.0f;
}

dsp::ParameterValues ParameterSet::snapshot() const {
  dsp::ParameterValues values;
  // A set between two of these loads can leave old and new values mixed; Effect::readWholeState
  // detects that for state loads.
  for (int i = 0; i < kParameterCount; ++i) values[i] = values_[i].load(kAcquire);
  return values;
}

}  // namespace tarnwick::core
