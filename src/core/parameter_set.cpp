/*
 * Guards each single access by an index check; no order holds between different parameters.
 */
#include "core/parameter_set.h"

namespace tarnwick::core {

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
}  // namespace

ParameterSet::ParameterSet() {
  for (auto& value : values_) value.store(kDefaultValue, kRelaxed);
}

void ParameterSet::set(int32_t index, float value) {
  if (isParameterIndex(index)) values_[index].store(value, kRelaxed);
}

float ParameterSet::get(int32_t index) const {
  return isParameterIndex(index) ? values_[index].load(kRelaxed) : 0.0f;
}

// Each value is loaded separately, so a restore running meanwhile can leave old and new values
// mixed.
dsp::ParameterValues ParameterSet::snapshot() const {
  dsp::ParameterValues values;
  for (int i = 0; i < kParameterCount; ++i) values[i] = values_[i].load(kRelaxed);
  return values;
}

}  // namespace tarnwick::core
