/*
 * Answers a VST3 host through three function tables, for the component, the audio processor and
 * the connection point, which all lead to one object and its one effect. The host obtains a slot
 * from queryInterface and makes its later calls through that slot's table. setupProcessing gives
 * the effect its rate, and process then brings audio and parameter changes together. State is
 * loaded by setState and saved by getState; after a load, and again when a controller connects,
 * sendState passes the current values on as a message.
 */
#include "component.h"

#include <cstring>

#include "class_table.h"
#include "core/identity.h"
#include "state_stream.h"
#include "vst3/stereo_buses.h"

namespace tarnwick::vst3 {

namespace {

// Shortens the table rows below: names the plain function that stands for one member function,
// since a table holds function pointers and not member pointers.
template <auto Member>
constexpr auto call = &Forward<Component, Member>::call;

// Rows are matched to the interface by position alone, so their order must stay the interface's
// own. Each of the three tables begins with the same query, ref and unref, so whichever interface
// a host holds, it counts references on the same object.
const v3_component_cpp kComponentTable = {
    {call<&Component::queryInterface>, call<&Component::ref>, call<&Component::unref>},
    {call<&Component::initialize>, call<&Component::terminate>},
    {call<&Component::getControllerClassId>, call<&Component::setIoMode>,
     call<&Component::getBusCount>, call<&Component::getBusInfo>, call<&Component::getRoutingInfo>,
     call<&Component::activateBus>, call<&Component::setActive>, call<&Component::setState>,
     call<&Component::getState>},
};

const v3_audio_processor_cpp kProcessorTable = {
    {call<&Component::queryInterface>, call<&Component::ref>, call<&Component::unref>},
    {call<&Component::setBusArrangements>, call<&Component::getBusArrangement>,
     call<&Component::canProcessSampleSize>, call<&Component::getLatencySamples>,
     call<&Component::setupProcessing>, call<&Component::setProcessing>, call<&Component::process>,
     call<&Component::getTailSamples>},
};

const v3_connection_point_cpp kConnectionTable = {
    {call<&Component::queryInterface>, call<&Component::ref>, call<&Component::unref>},
    {call<&Component::connect>, call<&Component::disconnect>, call<&Component::notify>},
};

// The effect's channels are the one stereo bus each way.
static_assert(core::kInputCount == kStereoChannels && core::kOutputCount == kStereoChannels);

// Silence on whatever output channels a call that cannot be processed gave,
// so the host hears nothing rather than what its buffers held.
template <typename Sample>
void silenceOutputs(const v3_process_data& data) {
  // Only the first bus is cleared, and at most two of its channels: a mono bus has its one channel
  // zeroed, a six-channel bus its first two. Null channels are skipped, and a negative frame count
  // writes nothing.
  if (data.num_output_buses < 1 || !data.outputs) return;
  const v3_audio_bus_buffers& bus = data.outputs[0];
  Sample* const* channels = channelsOf<Sample>(bus);
  if (!channels) return;
  for (int32_t c = 0; c < bus.num_channels && c < kStereoChannels; ++c) {
    if (!channels[c]) continue;
    for (int32_t i = 0; i < data.nframes; ++i) channels[c][i] = Sample(0);
  }
}

}  // namespace

// A slot pairs a table with this object, so the slot's address is the interface pointer a host
// holds. The slots keep the object's own address, which therefore must not move.
Component::Component()
    : componentSlot_{&kComponentTable, this},
      processorSlot_{&kProcessorTable, this},
      connectionSlot_{&kConnectionTable, this} {}

v3_result Component::queryInterface(const uint8_t* iid, void** result) {
  void* slot = nullptr;
  // The base interface is answered with the component's slot whichever slot was asked, so a host
  // comparing base pointers finds one object.
  if (isInterface(iid, v3_funknown_iid) || isInterface(iid, v3_plugin_base_iid) ||
      isInterface(iid, v3_component_iid)) {
    slot = &componentSlot_;
  } else if (isInterface(iid, v3_audio_processor_iid)) {
    slot = &processorSlot_;
  } else if (isInterface(iid, v3_connection_point_iid)) {
    slot = &connectionSlot_;
  }
  // The slot is still null here for an unknown interface.
  return offerInterface(*this, slot, result);
}

v3_result Component::initialize(v3_funknown** context) {
  // Kept because sendState needs the host's application object to send its message.
  host_.take(context);
  return V3_OK;
}

v3_result Component::terminate() {
  controller_.release();
  host_.release();
  return V3_OK;
}

v3_result Component::getControllerClassId(uint8_t* classId) {
  if (!classId) return V3_INVALID_ARG;
  std::memcpy(classId, kControllerClassId.bytes, sizeof kControllerClassId.bytes);
  return V3_OK;
}

v3_result Component::setIoMode(int32_t) { return V3_NOT_IMPLEMENTED; }

int32_t Component::getBusCount(int32_t mediaType, int32_t direction) {
  return stereoBusCount(mediaType, direction);
}

v3_result Component::getBusInfo(int32_t mediaType, int32_t direction, int32_t index,
                                v3_bus_info* info) {
  return describeStereoBus(mediaType, direction, index, info);
}

v3_result Component::getRoutingInfo(v3_routing_info*, v3_routing_info*) {
  return V3_NOT_IMPLEMENTED;
}

v3_result Component::activateBus(int32_t mediaType, int32_t direction, int32_t index, v3_bool) {
  return activateStereoBus(mediaType, direction, index);
}

v3_result Component::setActive(v3_bool) { return V3_OK; }

// A short stream leaves the values as they were.
v3_result Component::setState(v3_bstream** stream) {
  // The stream is read into a local block first, so a failed read returns before the effect is
  // touched.
  if (!stream) return V3_INVALID_ARG;
  core::StateBlock block;
  if (!readStateBlock(stream, block)) return V3_FALSE;
  effect_.loadState(block.data(), block.size());
  sendState();
  return V3_OK;
}

v3_result Component::getState(v3_bstream** stream) {
  if (!stream) return V3_INVALID_ARG;
  core::StateBlock block;
  effect_.saveState(block);
  return writeStateBlock(stream, block) ? V3_OK : V3_FALSE;
}

v3_result Component::setBusArrangements(v3_speaker_arrangement* inputs, int32_t inputCount,
                                        v3_speaker_arrangement* outputs, int32_t outputCount) {
  return acceptStereoArrangements(inputs, inputCount, outputs, outputCount);
}

v3_result Component::getBusArrangement(int32_t direction, int32_t index,
                                       v3_speaker_arrangement* arrangement) {
  return stereoArrangement(direction, index, arrangement);
}

v3_result Component::canProcessSampleSize(int32_t sampleSize) {
  return canProcessEitherSampleSize(sampleSize);
}

uint32_t Component::getLatencySamples() { return 0; }

uint32_t Component::getTailSamples() { return 0; }

// A rate the effect does not take is refused, and the last it took stays.
v3_result Component::setupProcessing(v3_process_setup* setup) {
  // The null test comes first, as the sample size is read through the pointer.
  if (!setup || canProcessSampleSize(setup->symbolic_sample_size) != V3_OK) return V3_INVALID_ARG;
  return effect_.activate(setup->sample_rate) ? V3_OK : V3_INVALID_ARG;
}

v3_result Component::setProcessing(v3_bool) { return V3_OK; }

// Hard real-time: reads the host's queues as the block goes, processes up to
// each change, allocates nothing and takes no lock. Parameter changes are
// stored even when the call brings no audio to process (a call of zero
// frames is how hosts send changes alone).
v3_result Component::process(v3_process_data* data) {
  if (!data) return V3_INVALID_ARG;
  ParameterChanges changes(data->input_params, data->nframes);
  if (data->nframes > 0 && data->symbolic_sample_size == V3_SAMPLE_32) {
    return processBlock<float>(*data, changes);
  }
  if (data->nframes > 0 && data->symbolic_sample_size == V3_SAMPLE_64) {
    return processBlock<double>(*data, changes);
  }
  // Reached with zero frames, a negative count or an unknown sample size. The changes are stored
  // in each case, but only zero frames counts as success: 0 gives V3_OK, while -1, or 64 frames of
  // an unknown size, gives V3_INVALID_ARG.
  changes.applyAll(effect_.parameters());
  return data->nframes == 0 ? V3_OK : V3_INVALID_ARG;
}

template <typename Sample>
v3_result Component::processBlock(v3_process_data& data, ParameterChanges& changes) {
  // Both directions must give usable stereo channels. If either does not, the block is refused,
  // yet its parameter changes are still stored, so later blocks and saved state have them.
  Sample* const* in = stereoChannels<Sample>(data.num_input_buses, data.inputs);
  Sample* const* out = stereoChannels<Sample>(data.num_output_buses, data.outputs);
  if (!in || !out) {
    changes.applyAll(effect_.parameters());
    silenceOutputs<Sample>(data);
    return V3_INVALID_ARG;
  }
  effect_.processInPieces(in, out, data.nframes, changes);
  // A set bit would tell the host that a channel is silent. Clearing them all makes no such claim,
  // so the host takes the samples as written.
  data.outputs[0].channel_silence_bitset = 0;
  return V3_OK;
}

v3_result Component::connect(v3_connection_point** other) {
  const v3_result result = controller_.connect(other);
  // State loaded before the controller was connected reaches it here; a refused connection sends
  // nothing.
  if (result == V3_OK) sendState();
  return result;
}

v3_result Component::disconnect(v3_connection_point** other) {
  return controller_.disconnect(other);
}

// The controller sends nothing the component needs.
v3_result Component::notify(v3_message**) { return V3_FALSE; }

void Component::sendState() {
  // Saved afresh from the effect rather than passed on from a stream, so the controller gets the
  // values the effect now holds.
  core::StateBlock block;
  effect_.saveState(block);
  sendStateMessage(host_.application(), controller_.peer(), block);
}

}  // namespace tarnwick::vst3
