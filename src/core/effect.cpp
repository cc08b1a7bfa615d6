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

// The sequence's reads pair with a load's writes as a sequence lock's do: the
// fence after reading the values makes a load that wrote any of them show in
// the second reading of the count.
const dsp::ParameterValues& Effect::blockParameters() {
  const uint32_t before = loadSequence_.load(std::memory_order_acquire);
  if ((before & 1u) == 0) {
    const dsp::ParameterValues values = paramValues.snapshot();
    std::atomic_thread_fence(std::memory_order_acquire);
    if (loadSequence_.load(std::memory_order_relaxed) == before) blockValues_ = values;
  }
  return blockValues_;
}

// A host thread may wait here for a load on another to finish writing; that
// is a few stores, and processing never waits.
void Effect::saveState(StateBlock& block) const {
  for (;;) {
    const uint32_t before = loadSequence_.load(std::memory_order_acquire);
    if ((before & 1u) != 0) continue;
    core::saveState(paramValues, block);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (loadSequence_.load(std::memory_order_relaxed) == before) return;
  }
}

bool Effect::loadState(const void* data, size_t size) {
  dsp::ParameterValues values;
  if (!readStateValues(data, size, values)) return false;
  uint32_t sequence = loadSequence_.load(std::memory_order_relaxed);
  for (;;) {
    if ((sequence & 1u) == 0 &&
        loadSequence_.compare_exchange_weak(sequence, sequence + 1, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
      break;
    }
    sequence = loadSequence_.load(std::memory_order_relaxed);
  }
  std::atomic_thread_fence(std::memory_order_release);
  for (int32_t i = 0; i < kParameterCount; ++i) {
    paramValues.set(i, restoredValue(values[static_cast<size_t>(i)]));
  }
  loadSequence_.store(sequence + 2, std::memory_order_release);
  return true;
}

}  // namespace tarnwick::core
