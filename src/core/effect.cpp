#include "core/effect.h"

#include <cstdlib>

#include "core/host_values.h"
#include "core/identity.h"

namespace tarnwick::core {

namespace {
int drawFromCLibrary() { return std::rand(); }
}  // namespace

Effect::Effect() : processor_(&drawFromCLibrary), blockValues_(paramValues.snapshot()) {
  currentProgramName.set(kInitialProgramName);
}

bool Effect::acceptsSampleRate(double rate) { return sampleRateFromHost(rate).has_value(); }

bool Effect::activate(double sampleRate) {
  const std::optional<float> rate = sampleRateFromHost(sampleRate);
  if (!rate) return false;
  sampleRate_.store(*rate, std::memory_order_relaxed);
  return true;
}

// The count's reads pair with a load's writes as a sequence lock's do.
// Values are read with acquire (ParameterSet), so reading one that a load
// wrote after moving the count (or, for the copy, that the next load wrote
// after the count of this one moved on) makes that count show in the second
// reading.
bool Effect::readWholeState(dsp::ParameterValues& values) const {
  const uint32_t before = loadSequence_.load(std::memory_order_acquire);
  values = (before & 1u) == 0 ? paramValues.snapshot() : valuesBeforeLoad_.snapshot();
  return loadSequence_.load(std::memory_order_relaxed) == before;
}

// A try fails only when a load begins or ends within the few reads it makes,
// so a few tries all but always succeed; a block that still got no whole
// state goes on with its predecessor's values rather than wait.
const dsp::ParameterValues& Effect::blockParameters() {
  constexpr int kTries = 16;
  dsp::ParameterValues values;
  for (int i = 0; i < kTries; ++i) {
    if (readWholeState(values)) {
      blockValues_ = values;
      break;
    }
  }
  return blockValues_;
}

void Effect::saveState(StateBlock& block) const {
  dsp::ParameterValues values;
  while (!readWholeState(values)) {
  }
  core::saveState(values, block);
}

bool Effect::loadState(const void* data, size_t size) {
  dsp::ParameterValues values;
  if (!readStateValues(data, size, values)) return false;
  bool idle = false;
  while (!loading_.compare_exchange_weak(idle, true, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
    idle = false;
  }
  const dsp::ParameterValues current = paramValues.snapshot();
  for (int32_t i = 0; i < kParameterCount; ++i) {
    valuesBeforeLoad_.set(i, current[static_cast<size_t>(i)]);
  }
  const uint32_t sequence = loadSequence_.load(std::memory_order_relaxed);
  loadSequence_.store(sequence + 1, std::memory_order_release);
  for (int32_t i = 0; i < kParameterCount; ++i) {
    paramValues.set(i, restoredValue(values[static_cast<size_t>(i)]));
  }
  loadSequence_.store(sequence + 2, std::memory_order_release);
  loading_.store(false, std::memory_order_release);
  return true;
}

}  // namespace tarnwick::core
