#pragma once
// One instance of a VST3 class as hosts make it: the component created from
// the factory and initialised with the host application; its edit controller,
// either the component itself or a class of its own made and initialised the
// same way; the two connected through their connection points, the
// controller given the component handler and the component's state. Torn
// down in the reverse order.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/vst3/host_objects.h"
#include "host/vst3/module.h"

namespace tarnwick::host::vst3 {

// One process call's data over one stereo (or mono) input and output bus,
// with these parameter changes (none if null) and room for the plug-in's own
// (none if null). A check may spoil any of it before making the call.
template <typename Sample>
struct ProcessCall {
  ProcessCall(Sample** inputs, int32_t inputChannels, Sample** outputs, int32_t outputChannels,
              int32_t frames, ParameterChanges* changes = nullptr,
              ParameterChanges* received = nullptr) {
    inputBus.num_channels = inputChannels;
    outputBus.num_channels = outputChannels;
    if constexpr (sizeof(Sample) == sizeof(float)) {
      inputBus.channel_buffers_32 = inputs;
      outputBus.channel_buffers_32 = outputs;
      data.symbolic_sample_size = V3_SAMPLE_32;
    } else {
      inputBus.channel_buffers_64 = inputs;
      outputBus.channel_buffers_64 = outputs;
      data.symbolic_sample_size = V3_SAMPLE_64;
    }
    data.process_mode = V3_REALTIME;
    data.nframes = frames;
    data.num_input_buses = inputChannels > 0 ? 1 : 0;
    data.num_output_buses = outputChannels > 0 ? 1 : 0;
    data.inputs = inputChannels > 0 ? &inputBus : nullptr;
    data.outputs = outputChannels > 0 ? &outputBus : nullptr;
    data.input_params = changes ? changes->changes() : nullptr;
    data.output_params = received ? received->changes() : nullptr;
  }
  ProcessCall(const ProcessCall&) = delete;
  ProcessCall& operator=(const ProcessCall&) = delete;

  v3_audio_bus_buffers inputBus{};
  v3_audio_bus_buffers outputBus{};
  v3_process_data data{};
};

// A parameter as the controller describes it.
struct ParameterInfo {
  v3_param_id id = 0;
  std::string title, shortTitle, units;
  int32_t stepCount = 0;
  double defaultValue = 0;
  int32_t unitId = 0;
  int32_t flags = 0;
};

class Vst3Instance {
 public:
  // Makes an instance of the class classId. Null, with the reason in error,
  // if the factory will not make it, it offers no audio processor, it or its
  // controller fails to initialise. Without connect the two are not connected.
  static std::unique_ptr<Vst3Instance> create(Vst3Module& module, const v3_tuid classId,
                                              std::string& error, bool connect = true);
  // The same in two steps, for an instance that lives elsewhere: made empty,
  // then opened (once). False, with the reason, where create gives null;
  // whatever was made is still torn down by the destructor.
  Vst3Instance() = default;
  bool open(Vst3Module& module, const v3_tuid classId, std::string& error, bool connect = true);
  ~Vst3Instance();
  Vst3Instance(const Vst3Instance&) = delete;
  Vst3Instance& operator=(const Vst3Instance&) = delete;

  HostApplication host;
  ComponentHandler handler;
  v3_component** component = nullptr;
  v3_audio_processor** processor = nullptr;
  v3_edit_controller** controller = nullptr;  // null if the plug-in has none
  bool controllerIsComponent = false;
  v3_connection_point** componentPoint = nullptr;
  v3_connection_point** controllerPoint = nullptr;

  // The audio buses' channel counts (0 where there is no such bus).
  int32_t mainBusChannels(int32_t direction);
  // Asks for a stereo main input and output, or, if the plug-in refuses,
  // takes the arrangement it has. The result of the request.
  v3_result arrangeStereo();

  // setup_processing; then activation and processing switched on, or off.
  v3_result setup(double sampleRate, int32_t sampleSize, int32_t maxBlock,
                  int32_t mode = V3_REALTIME);
  v3_result start();
  void stop();
  bool running() const { return active_; }
  v3_result process(v3_process_data& data) {
    return v3_cpp_obj(processor)->process(processor, &data);
  }

  // The component's state; false, with the reason, if it gives none.
  bool state(std::vector<uint8_t>& bytes, std::string& error);
  // Restores the component's state from the stream and, if it takes it, the
  // controller's from the same bytes. The component's answer.
  v3_result setState(MemoryStream& stream);

  // The controller's parameters.
  int32_t parameterCount();
  bool parameterInfo(int32_t index, ParameterInfo& info);
  double normalised(v3_param_id id);
  v3_result setNormalised(v3_param_id id, double value);
  // The controller's text for a value; false if it gives none.
  bool valueText(v3_param_id id, double value, std::string& text);
  bool textValue(v3_param_id id, const std::string& text, double& value);

 private:
  bool connected_ = false;
  bool initialised_ = false, controllerInitialised_ = false;
  bool active_ = false;
};

}  // namespace tarnwick::host::vst3
