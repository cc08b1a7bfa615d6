#pragma once
// The component: the effect as the host's audio engine sees it. It processes
// stereo audio on either path, takes parameter changes from the process
// call's queues at their frames, and keeps the state, which is exactly the
// effect's 40-byte state block. Activation, deactivation and a new sample
// rate reset nothing: the processor carries on, as in the VST 2.4 plug-in.

#include <cstdint>

#include "connection.h"
#include "core/effect.h"
#include "vst3/interface_object.h"
#include "parameter_changes.h"
#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/message.h"

namespace tarnwick::vst3 {

// One reference count for all three interfaces.
class Component : public ReferenceCounted<Component> {
 public:
  Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  v3_result queryInterface(const uint8_t* iid, void** result);

  v3_result initialize(v3_funknown** context);
  v3_result terminate();

  v3_result getControllerClassId(uint8_t* classId);
  v3_result setIoMode(int32_t mode);
  int32_t getBusCount(int32_t mediaType, int32_t direction);
  v3_result getBusInfo(int32_t mediaType, int32_t direction, int32_t index, v3_bus_info* info);
  v3_result getRoutingInfo(v3_routing_info* input, v3_routing_info* output);
  v3_result activateBus(int32_t mediaType, int32_t direction, int32_t index, v3_bool state);
  v3_result setActive(v3_bool state);
  v3_result setState(v3_bstream** stream);
  v3_result getState(v3_bstream** stream);

  v3_result setBusArrangements(v3_speaker_arrangement* inputs, int32_t inputCount,
                               v3_speaker_arrangement* outputs, int32_t outputCount);
  v3_result getBusArrangement(int32_t direction, int32_t index,
                              v3_speaker_arrangement* arrangement);
  v3_result canProcessSampleSize(int32_t sampleSize);
  uint32_t getLatencySamples();
  v3_result setupProcessing(v3_process_setup* setup);
  v3_result setProcessing(v3_bool state);
  v3_result process(v3_process_data* data);
  uint32_t getTailSamples();

  v3_result connect(v3_connection_point** other);
  v3_result disconnect(v3_connection_point** other);
  v3_result notify(v3_message** message);

 private:
  friend class ReferenceCounted<Component>;
  ~Component() = default;

  template <typename Sample>
  v3_result processBlock(v3_process_data& data, ParameterChanges& changes);
  void sendState();

  InterfaceSlot<Component> componentSlot_;
  InterfaceSlot<Component> processorSlot_;
  InterfaceSlot<Component> connectionSlot_;

  core::Effect effect_;
  HostContext host_;
  ConnectionPeer controller_;
};

}  // namespace tarnwick::vst3
