#pragma once
// What the VST3 tests and fuzz targets need of a host: the bundle's module
// loaded the way hosts load it and its factory found by the exported name;
// the host's side of the interface (streams, parameter queues, the host
// application with the messages it makes, a component handler); and a
// plug-in instance made, initialised and connected as hosts do it.
//
// The host's objects belong to the test that makes them: their reference
// counts are kept (a test can see them balance) but never delete them.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "vst3/interface_object.h"
#include "vst3/v3_additions.h"
#include "travesty/audio_processor.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/host.h"
#include "travesty/message.h"

namespace tarnwick::testing::vst3 {

using tarnwick::vst3::InterfaceSlot;

// On Windows the interface writes its failure codes as COM's, above INT32_MAX,
// so a table of results needs them as v3_result.
inline constexpr v3_result kInvalidArgument = static_cast<v3_result>(V3_INVALID_ARG);

// The module of this build's bundle, loaded once per program and kept
// loaded, its entry called after loading as hosts do.
class Vst3Module {
 public:
  static Vst3Module& get();
  bool loaded() const { return factory_ != nullptr; }
  const std::string& loadError() const { return error_; }
  v3_plugin_factory** factory() const { return factory_; }
  void* symbol(const char* name) const;

 private:
  Vst3Module();
  void* handle_ = nullptr;
  v3_plugin_factory** factory_ = nullptr;
  std::string error_;
};

// A reference count for the host's objects, which the tests own.
class HostCounted {
 public:
  uint32_t ref() { return ++references_; }
  uint32_t unref() { return --references_; }
  uint32_t references() const { return references_; }

 private:
  uint32_t references_ = 1;
};

// A stream over bytes in memory, which can hand its bytes over in small
// pieces, end or fail early, or misreport what it read.
class MemoryStream : public HostCounted {
 public:
  explicit MemoryStream(std::vector<unsigned char> bytes = {});
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  v3_bstream** stream() { return reinterpret_cast<v3_bstream**>(&slot_); }

  std::vector<unsigned char> bytes;
  size_t position = 0;
  size_t mostPerCall = SIZE_MAX;     // bytes one read or write moves at most
  size_t failsFrom = SIZE_MAX;       // a read or write at or past this position fails
  bool claimsMoreThanAsked = false;  // a read reports one byte more than was asked for
  int calls = 0;

  v3_result queryInterface(const uint8_t* iid, void** result);
  v3_result read(void* buffer, int32_t count, int32_t* done);
  v3_result write(void* buffer, int32_t count, int32_t* done);
  v3_result seek(int64_t position, int32_t mode, int64_t* result);
  v3_result tell(int64_t* position);

 private:
  InterfaceSlot<MemoryStream> slot_;
};

// The parameter changes of one process call: one queue per add(), its points
// as given (in any order, at any offset).
class ParameterChanges : public HostCounted {
 public:
  struct Point {
    int32_t offset;
    double value;
  };
  ParameterChanges();
  ParameterChanges(const ParameterChanges&) = delete;
  ParameterChanges& operator=(const ParameterChanges&) = delete;
  v3_param_changes** changes() { return reinterpret_cast<v3_param_changes**>(&slot_); }

  void add(v3_param_id id, std::vector<Point> points);
  // A queue whose point `failing` the host will not give.
  void addWithFailingPoint(v3_param_id id, std::vector<Point> points, int32_t failing);

  v3_result queryInterface(const uint8_t* iid, void** result);
  int32_t getParamCount();
  v3_param_value_queue** getParamData(int32_t index);
  v3_param_value_queue** addParamData(v3_param_id* id, int32_t* index);

  class Queue : public HostCounted {
   public:
    Queue(v3_param_id id, std::vector<Point> points, int32_t failing);
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;
    v3_result queryInterface(const uint8_t* iid, void** result);
    v3_param_id getParamId();
    int32_t getPointCount();
    v3_result getPoint(int32_t index, int32_t* offset, double* value);
    v3_result addPoint(int32_t offset, double value, int32_t* index);
    InterfaceSlot<Queue> slot;

   private:
    v3_param_id id_;
    std::vector<Point> points_;
    int32_t failing_;
  };

 private:
  InterfaceSlot<ParameterChanges> slot_;
  std::deque<Queue> queues_;
};

// A message the host makes for a plug-in, with its attributes (binary ones:
// all the plug-in sends). Deleted when its last reference goes.
class Message {
 public:
  Message();
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  v3_message** message() { return reinterpret_cast<v3_message**>(&messageSlot_); }

  v3_result queryInterface(const uint8_t* iid, void** result);
  uint32_t ref() { return ++references_; }
  uint32_t unref();
  const char* getMessageId();
  void setMessageId(const char* id);
  v3_attribute_list** getAttributes();

  v3_result setInt(const char* id, int64_t value);
  v3_result getInt(const char* id, int64_t* value);
  v3_result setFloat(const char* id, double value);
  v3_result getFloat(const char* id, double* value);
  v3_result setString(const char* id, const int16_t* text);
  v3_result getString(const char* id, int16_t* text, uint32_t size);
  v3_result setBinary(const char* id, const void* data, uint32_t size);
  v3_result getBinary(const char* id, const void** data, uint32_t* size);

  std::string id;
  std::map<std::string, std::vector<unsigned char>> binaries;

 private:
  ~Message() = default;
  InterfaceSlot<Message> messageSlot_;
  InterfaceSlot<Message> attributesSlot_;
  uint32_t references_ = 1;
};

// The host application a plug-in is initialised with: it makes messages.
class HostApplication : public HostCounted {
 public:
  HostApplication();
  HostApplication(const HostApplication&) = delete;
  HostApplication& operator=(const HostApplication&) = delete;
  v3_funknown** context() { return reinterpret_cast<v3_funknown**>(&slot_); }

  bool makesMessages = true;
  int messagesMade = 0;

  v3_result queryInterface(const uint8_t* iid, void** result);
  v3_result getName(int16_t* name);
  v3_result createInstance(uint8_t* classId, uint8_t* iid, void** result);

 private:
  InterfaceSlot<HostApplication> slot_;
};

// The handler a controller tells of edits and of values to read again.
class ComponentHandler : public HostCounted {
 public:
  ComponentHandler();
  ComponentHandler(const ComponentHandler&) = delete;
  ComponentHandler& operator=(const ComponentHandler&) = delete;
  v3_component_handler** handler() { return reinterpret_cast<v3_component_handler**>(&slot_); }

  std::vector<int32_t> restarts;

  v3_result queryInterface(const uint8_t* iid, void** result);
  v3_result beginEdit(v3_param_id id);
  v3_result performEdit(v3_param_id id, double value);
  v3_result endEdit(v3_param_id id);
  v3_result restartComponent(int32_t flags);

 private:
  InterfaceSlot<ComponentHandler> slot_;
};

// One process call's data over two input and two output channels (which may
// be the same), with these parameter changes (none if null). Tests may spoil
// any of it before making the call.
template <typename Sample>
struct ProcessCall {
  ProcessCall(Sample* left, Sample* right, Sample* outLeft, Sample* outRight, int32_t frames,
              ParameterChanges* changes = nullptr)
      : inputChannels{left, right}, outputChannels{outLeft, outRight} {
    inputs.num_channels = outputs.num_channels = 2;
    if constexpr (sizeof(Sample) == sizeof(float)) {
      inputs.channel_buffers_32 = inputChannels;
      outputs.channel_buffers_32 = outputChannels;
      data.symbolic_sample_size = V3_SAMPLE_32;
    } else {
      inputs.channel_buffers_64 = inputChannels;
      outputs.channel_buffers_64 = outputChannels;
      data.symbolic_sample_size = V3_SAMPLE_64;
    }
    data.process_mode = V3_REALTIME;
    data.nframes = frames;
    data.num_input_buses = data.num_output_buses = 1;
    data.inputs = &inputs;
    data.outputs = &outputs;
    data.input_params = changes ? changes->changes() : nullptr;
  }
  ProcessCall(const ProcessCall&) = delete;
  ProcessCall& operator=(const ProcessCall&) = delete;

  Sample* inputChannels[2];
  Sample* outputChannels[2];
  v3_audio_bus_buffers inputs{};
  v3_audio_bus_buffers outputs{};
  v3_process_data data{};
};

// A class's ID as the factory gives it.
bool classIdOf(int32_t index, v3_tuid id);

// The component and its controller, made through the factory, initialised
// with host and connected both ways, as hosts do; torn down in the reverse
// order. The C library's generator is not touched: tests that compare noise
// seed it before making the instance.
class Plugin {
 public:
  explicit Plugin(bool connect = true);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  explicit operator bool() const { return component && processor && controller; }

  HostApplication host;
  ComponentHandler handler;
  v3_component** component = nullptr;
  v3_audio_processor** processor = nullptr;
  v3_edit_controller** controller = nullptr;
  v3_connection_point** componentPoint = nullptr;
  v3_connection_point** controllerPoint = nullptr;

  // setup_processing, then activation and processing switched on.
  v3_result start(double sampleRate, int32_t sampleSize);

  // One process call over [begin, begin + frames) of the buffers (which may
  // be the same), with these parameter changes (none if null).
  template <typename Sample>
  v3_result process(const std::vector<Sample>& left, const std::vector<Sample>& right,
                    std::vector<Sample>& outLeft, std::vector<Sample>& outRight, size_t begin,
                    int32_t frames, ParameterChanges* changes = nullptr);
  v3_result process(v3_process_data& data) { return v3_cpp_obj(processor)->process(processor, &data); }

  std::vector<unsigned char> state();
  v3_result setState(MemoryStream& stream) {
    return v3_cpp_obj(component)->set_state(component, stream.stream());
  }
  double controllerValue(v3_param_id id) {
    return v3_cpp_obj(controller)->get_parameter_normalised(controller, id);
  }

 private:
  bool connected_ = false;
};

// The interface's texts as the tests compare them.
std::string fromUtf16(const int16_t* text);
std::vector<int16_t> toUtf16(const std::string& text);

}  // namespace tarnwick::testing::vst3
