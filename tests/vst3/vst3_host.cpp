#include "vst3_host.h"

#include <algorithm>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tarnwick::testing::vst3 {

using tarnwick::vst3::Forward;

namespace {

template <typename Object, auto Member>
constexpr auto call = &Forward<Object, Member>::call;

// Whether iid is the base interface or one of the others given.
template <typename... Ids>
bool isOneOf(const uint8_t* iid, const Ids&... ids) {
  return v3_tuid_match(iid, v3_funknown_iid) || (v3_tuid_match(iid, ids) || ...);
}

template <typename Object>
v3_result answerQuery(Object& object, bool known, void* slot, void** result) {
  if (!result) return V3_INVALID_ARG;
  *result = known ? slot : nullptr;
  if (!known) return V3_NO_INTERFACE;
  object.ref();
  return V3_OK;
}

}  // namespace

// ---- the module ----

Vst3Module& Vst3Module::get() {
  static Vst3Module module;
  return module;
}

Vst3Module::Vst3Module() {
#if defined(_WIN32)
  // The bundle's module lies at a fixed place from the test program's folder.
  char path[MAX_PATH * 2];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string file(path, length);
  file = file.substr(0, file.find_last_of("\\/") + 1) + TARNWICK_VST3_MODULE_FROM_BIN;
  std::replace(file.begin(), file.end(), '/', '\\');
  handle_ = reinterpret_cast<void*>(LoadLibraryA(file.c_str()));
  if (!handle_) {
    error_ = file + ": LoadLibraryA failed with error " + std::to_string(GetLastError());
    return;
  }
  auto entry = reinterpret_cast<v3_module_entry_proc>(symbol(V3_MODULE_ENTRY_NAME));
  if (!entry || !entry()) {
    error_ = "the module's " V3_MODULE_ENTRY_NAME " is missing or failed";
    return;
  }
#else
  handle_ = dlopen(TARNWICK_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    error_ = dlerror();
    return;
  }
  auto entry = reinterpret_cast<v3_module_entry_proc>(symbol(V3_MODULE_ENTRY_NAME));
  if (!entry || !entry(handle_)) {
    error_ = "the module's " V3_MODULE_ENTRY_NAME " is missing or failed";
    return;
  }
#endif
  auto getFactory = reinterpret_cast<v3_get_plugin_factory_proc>(symbol(V3_GET_PLUGIN_FACTORY_NAME));
  factory_ = getFactory ? getFactory() : nullptr;
  if (!factory_) error_ = "the module gives no factory";
}

void* Vst3Module::symbol(const char* name) const {
  if (!handle_) return nullptr;
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
  return dlsym(handle_, name);
#endif
}

// ---- streams ----

namespace {

struct StreamTable : v3_funknown {
  v3_bstream stream;
};

const StreamTable kStreamTable = {
    {call<MemoryStream, &MemoryStream::queryInterface>, call<MemoryStream, &MemoryStream::ref>,
     call<MemoryStream, &MemoryStream::unref>},
    {call<MemoryStream, &MemoryStream::read>, call<MemoryStream, &MemoryStream::write>,
     call<MemoryStream, &MemoryStream::seek>, call<MemoryStream, &MemoryStream::tell>},
};

}  // namespace

MemoryStream::MemoryStream(std::vector<unsigned char> initial)
    : bytes(std::move(initial)), slot_{&kStreamTable, this} {}

v3_result MemoryStream::queryInterface(const uint8_t* iid, void** result) {
  return answerQuery(*this, isOneOf(iid, v3_bstream_iid), &slot_, result);
}

v3_result MemoryStream::read(void* buffer, int32_t count, int32_t* done) {
  ++calls;
  if (done) *done = 0;
  if (count < 0 || !done || !buffer) return V3_INVALID_ARG;
  if (position >= failsFrom) return V3_FALSE;
  size_t n = std::min({static_cast<size_t>(count), mostPerCall, bytes.size() - position,
                       failsFrom - position});
  if (n > 0) std::memcpy(buffer, bytes.data() + position, n);
  position += n;
  *done = claimsMoreThanAsked ? count + 1 : static_cast<int32_t>(n);
  return V3_OK;
}

v3_result MemoryStream::write(void* buffer, int32_t count, int32_t* done) {
  ++calls;
  if (done) *done = 0;
  if (count < 0 || !done || !buffer) return V3_INVALID_ARG;
  if (position >= failsFrom) return V3_FALSE;
  const size_t n = std::min({static_cast<size_t>(count), mostPerCall, failsFrom - position});
  if (bytes.size() < position + n) bytes.resize(position + n);
  std::memcpy(bytes.data() + position, buffer, n);
  position += n;
  *done = static_cast<int32_t>(n);
  return V3_OK;
}

v3_result MemoryStream::seek(int64_t to, int32_t mode, int64_t* result) {
  const int64_t base = mode == V3_SEEK_SET   ? 0
                       : mode == V3_SEEK_CUR ? static_cast<int64_t>(position)
                                             : static_cast<int64_t>(bytes.size());
  if (base + to < 0) return V3_INVALID_ARG;
  position = static_cast<size_t>(base + to);
  if (result) *result = static_cast<int64_t>(position);
  return V3_OK;
}

v3_result MemoryStream::tell(int64_t* result) {
  if (!result) return V3_INVALID_ARG;
  *result = static_cast<int64_t>(position);
  return V3_OK;
}

// ---- parameter changes ----

namespace {

using Queue = ParameterChanges::Queue;

const v3_param_changes_cpp kChangesTable = {
    {call<ParameterChanges, &ParameterChanges::queryInterface>,
     call<ParameterChanges, &ParameterChanges::ref>,
     call<ParameterChanges, &ParameterChanges::unref>},
    {call<ParameterChanges, &ParameterChanges::getParamCount>,
     call<ParameterChanges, &ParameterChanges::getParamData>,
     call<ParameterChanges, &ParameterChanges::addParamData>},
};

const v3_param_value_queue_cpp kQueueTable = {
    {call<Queue, &Queue::queryInterface>, call<Queue, &Queue::ref>, call<Queue, &Queue::unref>},
    {call<Queue, &Queue::getParamId>, call<Queue, &Queue::getPointCount>,
     call<Queue, &Queue::getPoint>, call<Queue, &Queue::addPoint>},
};

}  // namespace

ParameterChanges::ParameterChanges() : slot_{&kChangesTable, this} {}

void ParameterChanges::add(v3_param_id id, std::vector<Point> points) {
  queues_.emplace_back(id, std::move(points), -1);
}

void ParameterChanges::addWithFailingPoint(v3_param_id id, std::vector<Point> points,
                                           int32_t failing) {
  queues_.emplace_back(id, std::move(points), failing);
}

v3_result ParameterChanges::queryInterface(const uint8_t* iid, void** result) {
  return answerQuery(*this, isOneOf(iid, v3_param_changes_iid), &slot_, result);
}

int32_t ParameterChanges::getParamCount() { return static_cast<int32_t>(queues_.size()); }

v3_param_value_queue** ParameterChanges::getParamData(int32_t index) {
  if (index < 0 || index >= getParamCount()) return nullptr;
  return reinterpret_cast<v3_param_value_queue**>(&queues_[static_cast<size_t>(index)].slot);
}

// The plug-in sends nothing back.
v3_param_value_queue** ParameterChanges::addParamData(v3_param_id*, int32_t*) { return nullptr; }

Queue::Queue(v3_param_id id, std::vector<Point> points, int32_t failing)
    : slot{&kQueueTable, this}, id_(id), points_(std::move(points)), failing_(failing) {}

v3_result Queue::queryInterface(const uint8_t* iid, void** result) {
  return answerQuery(*this, isOneOf(iid, v3_param_value_queue_iid), &slot, result);
}

v3_param_id Queue::getParamId() { return id_; }

int32_t Queue::getPointCount() { return static_cast<int32_t>(points_.size()); }

v3_result Queue::getPoint(int32_t index, int32_t* offset, double* value) {
  if (index < 0 || index >= getPointCount() || !offset || !value) return V3_INVALID_ARG;
  if (index == failing_) return V3_FALSE;
  *offset = points_[static_cast<size_t>(index)].offset;
  *value = points_[static_cast<size_t>(index)].value;
  return V3_OK;
}

v3_result Queue::addPoint(int32_t, double, int32_t*) { return V3_NOT_IMPLEMENTED; }

// ---- messages ----

namespace {

const v3_message_cpp kMessageTable = {
    {call<Message, &Message::queryInterface>, call<Message, &Message::ref>,
     call<Message, &Message::unref>},
    {call<Message, &Message::getMessageId>, call<Message, &Message::setMessageId>,
     call<Message, &Message::getAttributes>},
};

const v3_attribute_list_cpp kAttributeTable = {
    {call<Message, &Message::queryInterface>, call<Message, &Message::ref>,
     call<Message, &Message::unref>},
    {call<Message, &Message::setInt>, call<Message, &Message::getInt>,
     call<Message, &Message::setFloat>, call<Message, &Message::getFloat>,
     call<Message, &Message::setString>, call<Message, &Message::getString>,
     call<Message, &Message::setBinary>, call<Message, &Message::getBinary>},
};

}  // namespace

Message::Message() : messageSlot_{&kMessageTable, this}, attributesSlot_{&kAttributeTable, this} {}

v3_result Message::queryInterface(const uint8_t* iid, void** result) {
  if (isOneOf(iid, v3_message_iid)) return answerQuery(*this, true, &messageSlot_, result);
  return answerQuery(*this, v3_tuid_match(iid, v3_attribute_list_iid), &attributesSlot_, result);
}

uint32_t Message::unref() {
  const uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

const char* Message::getMessageId() { return id.c_str(); }
void Message::setMessageId(const char* text) { id = text ? text : ""; }

v3_attribute_list** Message::getAttributes() {
  return reinterpret_cast<v3_attribute_list**>(&attributesSlot_);
}

// Only binary attributes are kept; the others are not wanted from a plug-in.
v3_result Message::setInt(const char*, int64_t) { return V3_NOT_IMPLEMENTED; }
v3_result Message::getInt(const char*, int64_t*) { return V3_FALSE; }
v3_result Message::setFloat(const char*, double) { return V3_NOT_IMPLEMENTED; }
v3_result Message::getFloat(const char*, double*) { return V3_FALSE; }
v3_result Message::setString(const char*, const int16_t*) { return V3_NOT_IMPLEMENTED; }
v3_result Message::getString(const char*, int16_t*, uint32_t) { return V3_FALSE; }

v3_result Message::setBinary(const char* name, const void* data, uint32_t size) {
  if (!name || (size > 0 && !data)) return V3_INVALID_ARG;
  const auto* bytes = static_cast<const unsigned char*>(data);
  binaries[name].assign(bytes, bytes + size);
  return V3_OK;
}

v3_result Message::getBinary(const char* name, const void** data, uint32_t* size) {
  const auto found = name ? binaries.find(name) : binaries.end();
  if (found == binaries.end() || !data || !size) return V3_FALSE;
  *data = found->second.data();
  *size = static_cast<uint32_t>(found->second.size());
  return V3_OK;
}

// ---- host application ----

namespace {

const v3_host_application_cpp kHostTable = {
    {call<HostApplication, &HostApplication::queryInterface>,
     call<HostApplication, &HostApplication::ref>,
     call<HostApplication, &HostApplication::unref>},
    {call<HostApplication, &HostApplication::getName>,
     call<HostApplication, &HostApplication::createInstance>},
};

}  // namespace

HostApplication::HostApplication() : slot_{&kHostTable, this} {}

v3_result HostApplication::queryInterface(const uint8_t* iid, void** result) {
  return answerQuery(*this, isOneOf(iid, v3_host_application_iid), &slot_, result);
}

v3_result HostApplication::getName(int16_t* name) {
  const std::vector<int16_t> text = toUtf16("Tarnwick test host");
  std::copy(text.begin(), text.end(), name);
  return V3_OK;
}

v3_result HostApplication::createInstance(uint8_t* classId, uint8_t* iid, void** result) {
  if (!result) return V3_INVALID_ARG;
  *result = nullptr;
  if (!makesMessages || !v3_tuid_match(classId, v3_message_iid) ||
      !v3_tuid_match(iid, v3_message_iid)) {
    return V3_NO_INTERFACE;
  }
  ++messagesMade;
  *result = (new Message)->message();
  return V3_OK;
}

// ---- component handler ----

namespace {

struct HandlerTable : v3_funknown {
  v3_component_handler handler;
};

const HandlerTable kHandlerTable = {
    {call<ComponentHandler, &ComponentHandler::queryInterface>,
     call<ComponentHandler, &ComponentHandler::ref>,
     call<ComponentHandler, &ComponentHandler::unref>},
    {call<ComponentHandler, &ComponentHandler::beginEdit>,
     call<ComponentHandler, &ComponentHandler::performEdit>,
     call<ComponentHandler, &ComponentHandler::endEdit>,
     call<ComponentHandler, &ComponentHandler::restartComponent>},
};

}  // namespace

ComponentHandler::ComponentHandler() : slot_{&kHandlerTable, this} {}

v3_result ComponentHandler::queryInterface(const uint8_t* iid, void** result) {
  return answerQuery(*this, isOneOf(iid, v3_component_handler_iid), &slot_, result);
}

v3_result ComponentHandler::beginEdit(v3_param_id) { return V3_OK; }
v3_result ComponentHandler::performEdit(v3_param_id, double) { return V3_OK; }
v3_result ComponentHandler::endEdit(v3_param_id) { return V3_OK; }

v3_result ComponentHandler::restartComponent(int32_t flags) {
  restarts.push_back(flags);
  return V3_OK;
}

// ---- the plug-in ----

bool classIdOf(int32_t index, v3_tuid id) {
  v3_plugin_factory** factory = Vst3Module::get().factory();
  v3_class_info info{};
  if (!factory || v3_cpp_obj(factory)->get_class_info(factory, index, &info) != V3_OK) return false;
  std::memcpy(id, info.class_id, sizeof info.class_id);
  return true;
}

namespace {

template <typename Interface>
Interface** queried(void* object, const v3_tuid iid) {
  void* result = nullptr;
  auto** unknown = static_cast<v3_funknown**>(object);
  if (!unknown || (*unknown)->query_interface(unknown, iid, &result) != V3_OK) return nullptr;
  return static_cast<Interface**>(result);
}

template <typename Interface>
void release(Interface**& object) {
  if (object) v3_cpp_obj_unref(object);
  object = nullptr;
}

}  // namespace

Plugin::Plugin(bool connect) {
  v3_plugin_factory** factory = Vst3Module::get().factory();
  v3_tuid componentId;
  if (!factory || !classIdOf(0, componentId)) return;
  void* made = nullptr;
  if (v3_cpp_obj(factory)->create_instance(factory, componentId, v3_component_iid, &made) != V3_OK) {
    return;
  }
  component = static_cast<v3_component**>(made);
  v3_cpp_obj_initialize(component, host.context());
  processor = queried<v3_audio_processor>(component, v3_audio_processor_iid);

  v3_tuid controllerId;
  if (v3_cpp_obj(component)->get_controller_class_id(component, controllerId) != V3_OK) return;
  made = nullptr;
  if (v3_cpp_obj(factory)->create_instance(factory, controllerId, v3_edit_controller_iid, &made) !=
      V3_OK) {
    return;
  }
  controller = static_cast<v3_edit_controller**>(made);
  v3_cpp_obj_initialize(controller, host.context());
  v3_cpp_obj(controller)->set_component_handler(controller, handler.handler());

  componentPoint = queried<v3_connection_point>(component, v3_connection_point_iid);
  controllerPoint = queried<v3_connection_point>(controller, v3_connection_point_iid);
  if (connect && componentPoint && controllerPoint) {
    v3_cpp_obj(componentPoint)->connect(componentPoint, controllerPoint);
    v3_cpp_obj(controllerPoint)->connect(controllerPoint, componentPoint);
    connected_ = true;
  }
}

Plugin::~Plugin() {
  if (connected_) {
    v3_cpp_obj(componentPoint)->disconnect(componentPoint, controllerPoint);
    v3_cpp_obj(controllerPoint)->disconnect(controllerPoint, componentPoint);
  }
  release(componentPoint);
  release(controllerPoint);
  if (controller) {
    v3_cpp_obj(controller)->set_component_handler(controller, nullptr);
    v3_cpp_obj_terminate(controller);
  }
  release(controller);
  release(processor);
  if (component) v3_cpp_obj_terminate(component);
  release(component);
}

v3_result Plugin::start(double sampleRate, int32_t sampleSize) {
  v3_process_setup setup{V3_REALTIME, sampleSize, 4096, sampleRate};
  const v3_result result = v3_cpp_obj(processor)->setup_processing(processor, &setup);
  v3_cpp_obj(component)->set_active(component, 1);
  v3_cpp_obj(processor)->set_processing(processor, 1);
  return result;
}

template <typename Sample>
v3_result Plugin::process(const std::vector<Sample>& left, const std::vector<Sample>& right,
                          std::vector<Sample>& outLeft, std::vector<Sample>& outRight,
                          size_t begin, int32_t frames, ParameterChanges* changes) {
  ProcessCall<Sample> call(const_cast<Sample*>(left.data()) + begin,
                           const_cast<Sample*>(right.data()) + begin, outLeft.data() + begin,
                           outRight.data() + begin, frames, changes);
  return process(call.data);
}

template v3_result Plugin::process(const std::vector<float>&, const std::vector<float>&,
                                   std::vector<float>&, std::vector<float>&, size_t, int32_t,
                                   ParameterChanges*);
template v3_result Plugin::process(const std::vector<double>&, const std::vector<double>&,
                                   std::vector<double>&, std::vector<double>&, size_t, int32_t,
                                   ParameterChanges*);

std::vector<unsigned char> Plugin::state() {
  MemoryStream stream;
  if (v3_cpp_obj(component)->get_state(component, stream.stream()) != V3_OK) return {};
  return stream.bytes;
}

std::string fromUtf16(const int16_t* text) {
  std::string result;
  for (size_t i = 0; i < 128 && text[i] != 0; ++i) result += static_cast<char>(text[i]);
  return result;
}

std::vector<int16_t> toUtf16(const std::string& text) {
  std::vector<int16_t> result(text.begin(), text.end());
  result.push_back(0);
  return result;
}

}  // namespace tarnwick::testing::vst3
