// The effect as an LV2 plug-in: the descriptor's callbacks hand the host's
// buffers and control values to the processor, one block per run call.

#include <lv2/core/lv2.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/effect.h"
#include "core/identity.h"
#include "core/parameter_table.h"
#include "lv2_ports.h"

namespace tarnwick::lv2 {
namespace {

struct Instance {
  core::Effect effect;

  const float* inputs[dsp::kChannelCount] = {};
  float* outputs[dsp::kChannelCount] = {};
  const float* controls[core::kParameterCount] = {};
};

// A rate the effect does not take is refused before anything is made, so
// that the C library's generator is drawn from only for an instance.
LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                       const LV2_Feature* const*) {
  if (!core::Effect::acceptsSampleRate(sampleRate)) return nullptr;
  // Making the effect may allocate (the first instance selects the kernel):
  // without memory the host gets no instance, and no exception.
  Instance* instance = nullptr;
  try {
    instance = new Instance;
    instance->effect.activate(sampleRate);
  } catch (...) {
    delete instance;
    return nullptr;
  }
  return instance;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  auto* instance = static_cast<Instance*>(handle);
  switch (port) {
    case kInputLeftPort:
      instance->inputs[0] = static_cast<const float*>(data);
      break;
    case kInputRightPort:
      instance->inputs[1] = static_cast<const float*>(data);
      break;
    case kOutputLeftPort:
      instance->outputs[0] = static_cast<float*>(data);
      break;
    case kOutputRightPort:
      instance->outputs[1] = static_cast<float*>(data);
      break;
    default:
      if (port >= kFirstControlPort && port < kPortCount) {
        instance->controls[port - kFirstControlPort] = static_cast<const float*>(data);
      }
      break;
  }
}

// LV2 asks that activation start the instance afresh, as a new one would.
void activate(LV2_Handle handle) { static_cast<Instance*>(handle)->effect.reset(); }

// Hard real-time: reads the controls once, as the block's snapshot, and
// processes on the 32-bit path with the dither. Values are taken as the host
// gives them, out of range ones too, as the effect stores them.
void run(LV2_Handle handle, uint32_t frames) {
  auto* instance = static_cast<Instance*>(handle);
  const float* in[dsp::kChannelCount] = {instance->inputs[0], instance->inputs[1]};
  float* out[dsp::kChannelCount] = {instance->outputs[0], instance->outputs[1]};
  // A host must connect every port before it runs; one that has not gets no
  // output rather than a crash, and a control left unconnected reads as its default.
  if (!in[0] || !in[1] || !out[0] || !out[1]) return;
  core::ParameterSet& parameters = instance->effect.parameters();
  for (int i = 0; i < core::kParameterCount; ++i) {
    const float* control = instance->controls[i];
    parameters.set(i, control ? *control : core::kDefaultValue);
  }

  // The processor counts frames in a signed 32-bit integer. Splitting a block
  // with the parameters unchanged gives the same output as processing it whole.
  while (frames > 0) {
    const uint32_t chunk = frames < static_cast<uint32_t>(INT32_MAX) ? frames : INT32_MAX;
    instance->effect.process(in, out, static_cast<int32_t>(chunk));
    for (int c = 0; c < dsp::kChannelCount; ++c) {
      in[c] += chunk;
      out[c] += chunk;
    }
    frames -= chunk;
  }
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) { delete static_cast<Instance*>(handle); }

const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {
    core::kLv2Uri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

}  // namespace
}  // namespace tarnwick::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &tarnwick::lv2::kDescriptor : nullptr;
}
