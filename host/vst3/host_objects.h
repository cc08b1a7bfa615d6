#pragma once
// The host's side of the VST3 interface: the objects a host hands a plug-in.
// A stream over bytes in memory, the parameter changes of one process call,
// the messages and attribute lists a plug-in asks the host application for,
// and the component handler a controller reports to.
//
// Except for messages, these objects belong to whoever made them: their
// reference counts are kept (a check can see them balance) but the last
// release does not delete them, so they live inside an instance or on the
// stack. A message belongs to the plug-in that asked for it and goes with its
// last reference.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "host/byte_stream.h"
#include "travesty/audio_processor.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/host.h"
#include "travesty/message.h"
#include "vst3/interface_object.h"

namespace tarnwick::host::vst3 {

using host::ByteStream;
using tarnwick::vst3::InterfaceSlot;

// On Windows the interface writes its failure codes as COM's, above INT32_MAX,
// so a comparison with a result needs them as v3_result.
inline constexpr v3_result kInvalidArgument = static_cast<v3_result>(V3_INVALID_ARG);

// The interface's result codes as words, e.g. "V3_FALSE (1)".
std::string resultText(v3_result result);

// The reference count of an object the host owns.
class HostCounted {
 public:
  uint32_t ref() { return ++references_; }
  uint32_t unref() { return --references_; }
  uint32_t references() const { return references_; }

 private:
  uint32_t references_ = 1;
};

// A stream over bytes in memory, with the faults of ByteStream.
class MemoryStream : public HostCounted, public ByteStream {
 public:
  explicit MemoryStream(std::vector<uint8_t> bytes = {});
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  v3_bstream** stream() { return reinterpret_cast<v3_bstream**>(&slot_); }

  v3_result queryInterface(const uint8_t* iid, void** result);
  v3_result read(void* buffer, int32_t count, int32_t* done);
  v3_result write(void* buffer, int32_t count, int32_t* done);
  v3_result seek(int64_t position, int32_t mode, int64_t* result);
  v3_result tell(int64_t* position);

 private:
  InterfaceSlot<MemoryStream> slot_;
};

// The room every process call gives for the changes a plug-in hands back.
inline constexpr int32_t kOutputChangeQueues = 256, kOutputChangePoints = 16;

// The parameter changes of one process call: either the host's, one queue
// per add() with its points as given (in any order, at any offset), or room
// for those a plug-in hands back (its output changes), made beforehand so
// that taking them allocates nothing in the process call.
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
  // Room for a plug-in's changes: this many queues of this many points.
  void makeRoom(int32_t queues, int32_t pointsPerQueue);
  // Forgets what a plug-in handed back, keeping the room.
  void forgetReceived();
  // A queue whose point `failing` the host will not give.
  void addWithFailingPoint(v3_param_id id, std::vector<Point> points, int32_t failing);
  void clear() {
    queues_.clear();
    active_ = 0;
  }
  bool empty() const { return active_ == 0; }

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
    // Taken for a plug-in's changes of parameter id, with room for points.
    void reuse(v3_param_id id) {
      id_ = id;
      points_.clear();
    }
    void reserve(size_t points) { points_.reserve(points); }
    InterfaceSlot<Queue> slot;

   private:
    v3_param_id id_;
    std::vector<Point> points_;
    int32_t failing_;
  };

 private:
  InterfaceSlot<ParameterChanges> slot_;
  std::deque<Queue> queues_;
  size_t active_ = 0;  // the queues in use; the rest are room
};

// A message, which is also the list of its attributes; the host application
// makes one for either request. Deleted when its last reference goes.
class Message {
 public:
  Message();
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  v3_message** message() { return reinterpret_cast<v3_message**>(&messageSlot_); }
  v3_attribute_list** attributes() {
    return reinterpret_cast<v3_attribute_list**>(&attributesSlot_);
  }

  v3_result queryInterface(const uint8_t* iid, void** result);
  uint32_t ref() { return ++references_; }
  uint32_t unref();
  const char* getMessageId();
  void setMessageId(const char* id);
  v3_attribute_list** getAttributes() { return attributes(); }

  v3_result setInt(const char* id, int64_t value);
  v3_result getInt(const char* id, int64_t* value);
  v3_result setFloat(const char* id, double value);
  v3_result getFloat(const char* id, double* value);
  v3_result setString(const char* id, const int16_t* text);
  v3_result getString(const char* id, int16_t* text, uint32_t size);
  v3_result setBinary(const char* id, const void* data, uint32_t size);
  v3_result getBinary(const char* id, const void** data, uint32_t* size);

  std::string id;
  std::map<std::string, int64_t> ints;
  std::map<std::string, double> floats;
  std::map<std::string, std::vector<int16_t>> strings;
  std::map<std::string, std::vector<uint8_t>> binaries;

 private:
  ~Message() = default;
  InterfaceSlot<Message> messageSlot_;
  InterfaceSlot<Message> attributesSlot_;
  uint32_t references_ = 1;
};

// The host application a plug-in is initialised with: it names the host and
// makes messages and attribute lists.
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

// The handler a controller tells of edits and of what to read again.
class ComponentHandler : public HostCounted {
 public:
  ComponentHandler();
  ComponentHandler(const ComponentHandler&) = delete;
  ComponentHandler& operator=(const ComponentHandler&) = delete;
  v3_component_handler** handler() { return reinterpret_cast<v3_component_handler**>(&slot_); }

  std::vector<int32_t> restarts;
  int edits = 0;

  v3_result queryInterface(const uint8_t* iid, void** result);
  v3_result beginEdit(v3_param_id id);
  v3_result performEdit(v3_param_id id, double value);
  v3_result endEdit(v3_param_id id);
  v3_result restartComponent(int32_t flags);

 private:
  InterfaceSlot<ComponentHandler> slot_;
};

// The interface's UTF-16 texts, at most `capacity` units long (to the first
// zero), as UTF-8, and back; a lone surrogate becomes U+FFFD.
std::string fromUtf16(const int16_t* text, size_t capacity = 128);
std::vector<int16_t> toUtf16(const std::string& text);
// A fixed-size 8-bit field of the interface, to its first zero or its end.
std::string fieldText(const char* field, size_t capacity);

}  // namespace tarnwick::host::vst3
