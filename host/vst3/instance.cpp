/*
 * Runs one VST3 plug-in from its creation to its release. Opening makes and initialises the
 * component, finds its audio processor, then finds or makes its controller and links the two.
 * Flags record which of these steps succeeded, and the destructor undoes just those, in an order
 * that keeps each object alive while another may use it. Processing is set up first and then
 * started and stopped, while state goes to the component and, if the controller is a separate
 * object, to the controller as well. Parameters are the controller's alone, so without one those
 * methods give empty or failing answers.
 */
#include "host/vst3/instance.h"

#include <cstring>

#include "vst3/v3_additions.h"

namespace tarnwick::host::vst3 {

namespace {

// On success the pointer carries a reference of its own, which must go back through release(). A
// null object or a refused query gives null.
template <typename Interface>
Interface** queried(void* object, const v3_tuid iid) {
  void* result = nullptr;
  auto** unknown = static_cast<v3_funknown**>(object);
  if (!unknown || (*unknown)->query_interface(unknown, iid, &result) != V3_OK) return nullptr;
  return static_cast<Interface**>(result);
}

// Takes the pointer by reference and clears it, so releasing a null or already released one does
// nothing.
template <typename Interface>
void release(Interface**& object) {
  if (object) v3_cpp_obj_unref(object);
  object = nullptr;
}

bool isZero(const v3_tuid id) {
  for (size_t i = 0; i < sizeof(v3_tuid); ++i)
    if (id[i] != 0) return false;
  return true;
}

}  // namespace

std::unique_ptr<Vst3Instance> Vst3Instance::create(Vst3Module& module, const v3_tuid classId,
                                                   std::string& error, bool connect) {
  auto instance = std::make_unique<Vst3Instance>();
  // If opening fails halfway, the instance is destroyed here and its destructor cleans up whatever
  // had been made.
  if (!instance->open(module, classId, error, connect)) return nullptr;
  return instance;
}

bool Vst3Instance::open(Vst3Module& module, const v3_tuid classId, std::string& error,
                        bool connect) {
  v3_plugin_factory** factory = module.factory();
  const std::string which = "class " + classIdText(classId) + " of " + module.path();
  Vst3Instance* p = this;
  void* made = nullptr;
  v3_result result =
      v3_cpp_obj(factory)->create_instance(factory, classId, v3_component_iid, &made);
  if (result != V3_OK || !made) {
    error =
        "cannot make an instance of the " + which + ": the factory answered " + resultText(result);
    return false;
  }
  p->component = static_cast<v3_component**>(made);
  result = v3_cpp_obj_initialize(p->component, p->host.context());
  if (result != V3_OK) {
    error = "the " + which + " failed to initialise: it answered " + resultText(result);
    return false;
  }
  // Set only after success, so the destructor does not terminate a component that never
  // initialised.
  p->initialised_ = true;
  p->processor = queried<v3_audio_processor>(p->component, v3_audio_processor_iid);
  if (!p->processor) {
    error = "the " + which + " offers no audio processor";
    return false;
  }

  // The controller: the component itself, or the class it names.
  p->controller = queried<v3_edit_controller>(p->component, v3_edit_controller_iid);
  if (p->controller) {
    p->controllerIsComponent = true;
  } else {
    // Starts as zeros, so an id the component leaves unwritten reads as no controller, even if the
    // call answers V3_OK.
    v3_tuid controllerId{};
    if (v3_cpp_obj(p->component)->get_controller_class_id(p->component, controllerId) == V3_OK &&
        !isZero(controllerId)) {
      made = nullptr;
      result = v3_cpp_obj(factory)->create_instance(factory, controllerId, v3_edit_controller_iid,
                                                    &made);
      if (result != V3_OK || !made) {
        error = "cannot make the controller (class " + classIdText(controllerId) + ") of the " +
                which + ": the factory answered " + resultText(result);
        return false;
      }
      p->controller = static_cast<v3_edit_controller**>(made);
      result = v3_cpp_obj_initialize(p->controller, p->host.context());
      if (result != V3_OK) {
        error = "the controller (class " + classIdText(controllerId) + ") of the " + which +
                " failed to initialise: it answered " + resultText(result);
        return false;
      }
      // Stays false if the controller is the component itself, which keeps the destructor from
      // terminating the same object twice.
      p->controllerInitialised_ = true;
    }
  }
  // A plug-in without a controller still opens.
  if (!p->controller) return true;
  v3_cpp_obj(p->controller)->set_component_handler(p->controller, p->handler.handler());

  if (!p->controllerIsComponent) {
    p->componentPoint = queried<v3_connection_point>(p->component, v3_connection_point_iid);
    p->controllerPoint = queried<v3_connection_point>(p->controller, v3_connection_point_iid);
    // Both sides must offer a connection point. With connect false the points are still fetched,
    // but no messages can pass between them.
    if (connect && p->componentPoint && p->controllerPoint) {
      v3_cpp_obj(p->componentPoint)->connect(p->componentPoint, p->controllerPoint);
      v3_cpp_obj(p->controllerPoint)->connect(p->controllerPoint, p->componentPoint);
      p->connected_ = true;
    }
    // The controller learns the component's state as it starts.
    MemoryStream saved;
    if (v3_cpp_obj(p->component)->get_state(p->component, saved.stream()) == V3_OK) {
      // Writing left the position at the end of the state; without the rewind the controller would
      // find nothing to read.
      saved.position = 0;
      v3_cpp_obj(p->controller)->set_component_state(p->controller, saved.stream());
    }
  }
  return true;
}

Vst3Instance::~Vst3Instance() {
  // Processing has to end before anything is taken apart. After a failed opening this does
  // nothing.
  stop();
  if (connected_) {
    v3_cpp_obj(componentPoint)->disconnect(componentPoint, controllerPoint);
    v3_cpp_obj(controllerPoint)->disconnect(controllerPoint, componentPoint);
  }
  release(componentPoint);
  release(controllerPoint);
  if (controller) {
    // The handler is a member of this instance, so the controller must let go of it before the
    // instance is gone.
    v3_cpp_obj(controller)->set_component_handler(controller, nullptr);
    if (controllerInitialised_) v3_cpp_obj_terminate(controller);
  }
  // If the controller is the component, this gives back only the reference gained by the query.
  release(controller);
  release(processor);
  // The component goes last, after the interfaces that were queried from it.
  if (component && initialised_) v3_cpp_obj_terminate(component);
  release(component);
}

// Looks at bus 0 only. A missing bus, a refused query and a negative count all give 0.
int32_t Vst3Instance::mainBusChannels(int32_t direction) {
  if (v3_cpp_obj(component)->get_bus_count(component, V3_AUDIO, direction) < 1) return 0;
  v3_bus_info info;
  std::memset(&info, 0, sizeof info);
  if (v3_cpp_obj(component)->get_bus_info(component, V3_AUDIO, direction, 0, &info) != V3_OK)
    return 0;
  return info.channel_count < 0 ? 0 : info.channel_count;
}

v3_result Vst3Instance::arrangeStereo() {
  const int32_t inputs = v3_cpp_obj(component)->get_bus_count(component, V3_AUDIO, V3_INPUT);
  const int32_t outputs = v3_cpp_obj(component)->get_bus_count(component, V3_AUDIO, V3_OUTPUT);
  v3_speaker_arrangement in = V3_SPEAKER_ARR_STEREO, out = V3_SPEAKER_ARR_STEREO;
  // Names at most one bus each way. An instrument with no audio input gets null and 0 for its
  // inputs and one stereo output. The plug-in may refuse, and its answer is passed on.
  return v3_cpp_obj(processor)->set_bus_arrangements(
      processor, inputs > 0 ? &in : nullptr, inputs > 0 ? 1 : 0, outputs > 0 ? &out : nullptr,
      outputs > 0 ? 1 : 0);
}

// Call before start(), since VST3 expects the setup while the component is inactive.
v3_result Vst3Instance::setup(double sampleRate, int32_t sampleSize, int32_t maxBlock,
                              int32_t mode) {
  // The fields follow the interface's order, which differs from the order of the arguments.
  v3_process_setup setup{mode, sampleSize, maxBlock, sampleRate};
  return v3_cpp_obj(processor)->setup_processing(processor, &setup);
}

v3_result Vst3Instance::start() {
  // Every bus of the main kind is switched on, as hosts do for the buses they feed.
  for (int32_t direction : {V3_INPUT, V3_OUTPUT})
    if (v3_cpp_obj(component)->get_bus_count(component, V3_AUDIO, direction) > 0)
      v3_cpp_obj(component)->activate_bus(component, V3_AUDIO, direction, 0, 1);
  // Buses are switched on before this, and processing begins only after it. A refusal leaves
  // active_ false, so stop() has nothing to undo.
  const v3_result result = v3_cpp_obj(component)->set_active(component, 1);
  if (result != V3_OK) return result;
  active_ = true;
  // The answer is not looked at; only set_active decides whether the start succeeded.
  v3_cpp_obj(processor)->set_processing(processor, 1);
  return V3_OK;
}

// Undoes start() in reverse order. The guard makes a second call harmless.
void Vst3Instance::stop() {
  if (!active_) return;
  v3_cpp_obj(processor)->set_processing(processor, 0);
  v3_cpp_obj(component)->set_active(component, 0);
  active_ = false;
}

bool Vst3Instance::state(std::vector<uint8_t>& bytes, std::string& error) {
  MemoryStream stream;
  const v3_result result = v3_cpp_obj(component)->get_state(component, stream.stream());
  // Asked before the result code, so a problem with the size is reported even if the plug-in
  // answered V3_OK. On either failure bytes keeps its old content.
  if (!stream.sizeProblem().empty()) {
    error = "the plug-in gives no state: " + stream.sizeProblem();
    return false;
  }
  if (result != V3_OK) {
    error = "the plug-in gives no state: get_state answered " + resultText(result);
    return false;
  }
  bytes = std::move(stream.bytes);
  return true;
}

v3_result Vst3Instance::setState(MemoryStream& stream) {
  // Remembered because set_state moves the position as it reads.
  const size_t from = stream.position;
  const v3_result result = v3_cpp_obj(component)->set_state(component, stream.stream());
  if (result == V3_OK && controller && !controllerIsComponent) {
    // The controller gets its own copy from the same starting point. With 100 bytes and a start at
    // 20, it sees 80 bytes from position 0. A start past the end is held to the end and gives an
    // empty stream.
    MemoryStream again(std::vector<uint8_t>(
        stream.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, stream.bytes.size())),
        stream.bytes.end()));
    v3_cpp_obj(controller)->set_component_state(controller, again.stream());
  }
  // Only the component's answer counts; the controller's is not passed on.
  return result;
}

int32_t Vst3Instance::parameterCount() {
  if (!controller) return 0;
  const int32_t count = v3_cpp_obj(controller)->get_parameter_count(controller);
  return count < 0 ? 0 : count;
}

bool Vst3Instance::parameterInfo(int32_t index, ParameterInfo& info) {
  if (!controller) return false;
  v3_param_info raw;
  // Fields the plug-in leaves unset then read as zero or as empty text.
  std::memset(&raw, 0, sizeof raw);
  if (v3_cpp_obj(controller)->get_parameter_info(controller, index, &raw) != V3_OK) return false;
  info.id = raw.param_id;
  // The division turns bytes into UTF-16 units, the limit fromUtf16 needs if a text has no
  // terminator.
  info.title = fromUtf16(raw.title, sizeof raw.title / sizeof raw.title[0]);
  info.shortTitle = fromUtf16(raw.short_title, sizeof raw.short_title / sizeof raw.short_title[0]);
  info.units = fromUtf16(raw.units, sizeof raw.units / sizeof raw.units[0]);
  info.stepCount = raw.step_count;
  info.defaultValue = raw.default_normalised_value;
  info.unitId = raw.unit_id;
  info.flags = raw.flags;
  return true;
}

// Without a controller this gives 0.0, which looks the same as a real value of 0.
double Vst3Instance::normalised(v3_param_id id) {
  return controller ? v3_cpp_obj(controller)->get_parameter_normalised(controller, id) : 0.0;
}

// Changes the controller's value only. The processor learns of a change through the parameter
// changes of a process call.
v3_result Vst3Instance::setNormalised(v3_param_id id, double value) {
  if (!controller) return V3_NOT_IMPLEMENTED;
  return v3_cpp_obj(controller)->set_parameter_normalised(controller, id, value);
}

bool Vst3Instance::valueText(v3_param_id id, double value, std::string& text) {
  if (!controller) return false;
  v3_str_128 buffer;
  // A plug-in that answers V3_OK without writing gives an empty text.
  std::memset(buffer, 0, sizeof buffer);
  if (v3_cpp_obj(controller)->get_parameter_string_for_value(controller, id, value, buffer) !=
      V3_OK)
    return false;
  text = fromUtf16(buffer, sizeof buffer / sizeof buffer[0]);
  return true;
}

bool Vst3Instance::textValue(v3_param_id id, const std::string& text, double& value) {
  if (!controller) return false;
  // A writable, terminated copy, since the interface takes the text through a pointer that is not
  // const.
  std::vector<int16_t> wide = toUtf16(text);
  return v3_cpp_obj(controller)
             ->get_parameter_value_for_string(controller, id, wide.data(), &value) == V3_OK;
}

}  // namespace tarnwick::host::vst3
