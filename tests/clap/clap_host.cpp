/*
 * Connects the tests to the plug-in's C interface in both directions. ClapModule loads the module
 * once and yields the factory, from which an Instance makes a plug-in, passing it the instance's
 * own TestHost. Calls then go out through the plug-in's function tables, while the host, event
 * lists and streams are tables of captureless lambdas the plug-in calls back. Those lambdas find
 * their C++ object through a raw pointer set in its constructor, so the object must stay at its
 * address and outlive the call that uses it.
 */
#include "clap_host.h"

#include <algorithm>
#include <cstring>

#include "host/module.h"
#include "platform/utf8_paths.h"

namespace tarnwick::testing::clap {

std::string ClapModule::path() {
  return platform::directoryOf(platform::executablePath()) + "/Tarnwick.clap";
}

// The first call loads the module and later ones get the same object, so a failed load is not
// retried and its error text stays readable.
ClapModule& ClapModule::get() {
  static ClapModule module;
  return module;
}

// Each step runs only if the one before it succeeded, and a failure leaves factory_ null, which is
// what loaded() tests. entry_ can be set even so, when init fails or no factory comes back. The
// handle is not kept, so the module stays loaded until the program ends.
ClapModule::ClapModule() {
  const std::string file = path();
  void* handle = host::openModule(file, error_);
  if (!handle) return;
  entry_ = static_cast<const clap_plugin_entry_t*>(host::moduleSymbol(handle, "clap_entry"));
  if (!entry_) {
    error_ = file + " exports no clap_entry";
  } else if (!entry_->init(file.c_str())) {
    error_ = file + ": the entry's init failed";
  } else {
    factory_ =
        static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!factory_) error_ = file + " has no plug-in factory";
  }
}

// ---- the host ----

namespace {

TestHost& hostOf(const clap_host_t* host) { return *static_cast<TestHost*>(host->host_data); }

// The counter is atomic because the callbacks that reach it may run on another thread. mainThread
// is a plain member that a test may reassign.
void noteThread(TestHost& host) {
  if (std::this_thread::get_id() != host.mainThread) ++host.offMainThread;
}

}  // namespace

TestHost::TestHost() : mainThread(std::this_thread::get_id()) {
  host.clap_version = CLAP_VERSION;
  host.host_data = this;
  host.name = "Tarnwick tests";
  host.vendor = "";
  host.url = "";
  host.version = "1";
  host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
    TestHost& self = hostOf(h);
    // Params is the one extension offered; other ids get null.
    return std::strcmp(id, CLAP_EXT_PARAMS) == 0 ? &self.params : nullptr;
  };
  host.request_restart = [](const clap_host_t*) {};
  host.request_process = [](const clap_host_t*) {};
  host.request_callback = [](const clap_host_t*) {};
  params.rescan = [](const clap_host_t* h, clap_param_rescan_flags) {
    noteThread(hostOf(h));
    ++hostOf(h).rescans;
  };
  // Checked for its thread like the others but not counted.
  params.clear = [](const clap_host_t* h, clap_id, clap_param_clear_flags) {
    noteThread(hostOf(h));
  };
  params.request_flush = [](const clap_host_t* h) {
    noteThread(hostOf(h));
    ++hostOf(h).flushRequests;
  };
}

// ---- events ----

EventList::EventList() {
  list_.ctx = this;
  list_.size = [](const clap_input_events_t* list) {
    return static_cast<uint32_t>(static_cast<const EventList*>(list->ctx)->events_.size());
  };
  list_.get = [](const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t* {
    // The pointer leads into the vector, so adding another event may invalidate it; a list is
    // filled before it is handed over. The header is the event's first member, which lets the
    // receiver cast it to the whole event.
    const auto& events = static_cast<const EventList*>(list->ctx)->events_;
    return index < events.size() ? &events[index].header : nullptr;
  };
}

void EventList::addValue(uint32_t time, clap_id parameter, double value) {
  addOther(time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, sizeof(clap_event_param_value_t),
           parameter, value);
}

// size goes into the header only. The stored entry is a full value event whatever size claims, so
// a test can announce one byte too few without the memory being short. Nothing sorts by time.
void EventList::addOther(uint32_t time, uint16_t spaceId, uint16_t type, uint32_t size,
                         clap_id parameter, double value) {
  clap_event_param_value_t event{};
  event.header = {size, time, spaceId, type, 0};
  event.param_id = parameter;
  // In CLAP, -1 in these four fields is a wildcard: the event is aimed at no particular note,
  // port, channel or key.
  event.note_id = -1;
  event.port_index = -1;
  event.channel = -1;
  event.key = -1;
  event.value = value;
  events_.push_back(event);
}

// ---- streams ----

ReadStream::ReadStream(std::vector<unsigned char> content) : bytes(std::move(content)) {
  stream.ctx = this;
  stream.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
    ReadStream& self = *static_cast<ReadStream*>(s->ctx);
    // With 40 bytes, mostPerCall 8 and failsFrom 24, three calls give 8 bytes each and the fourth
    // returns -1. At the end of the bytes count is 0, which CLAP reads as end of stream.
    if (self.position >= self.failsFrom) return -1;
    uint64_t count = std::min<uint64_t>(size, self.bytes.size() - self.position);
    count = std::min<uint64_t>(count, self.mostPerCall);
    count = std::min<uint64_t>(count, self.failsFrom - self.position);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (count > 0)
      std::memcpy(buffer, self.bytes.data() + self.position, static_cast<size_t>(count));
    self.position += static_cast<size_t>(count);
    // The false claim changes the return value alone: asked for 40, it copies at most 40 and
    // returns 41. position still counts the bytes really copied.
    return static_cast<int64_t>(self.claimsMoreThanAsked && count > 0 ? size + 1 : count);
  };
}

WriteStream::WriteStream() {
  stream.ctx = this;
  stream.write = [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
    WriteStream& self = *static_cast<WriteStream*>(s->ctx);
    // The bytes collected so far serve as the position. With failsFrom 20, a 40-byte write is
    // accepted for 20 and the next call returns -1.
    if (self.bytes.size() >= self.failsFrom) return -1;
    uint64_t count = std::min<uint64_t>(size, self.mostPerCall);
    count = std::min<uint64_t>(count, self.failsFrom - self.bytes.size());
    const auto* first = static_cast<const unsigned char*>(buffer);
    self.bytes.insert(self.bytes.end(), first, first + static_cast<size_t>(count));
    return static_cast<int64_t>(count);
  };
}

// ---- instances ----

Instance::Instance() {
  const clap_plugin_factory_t* factory = ClapModule::get().factory();
  if (!factory) return;
  const clap_plugin_descriptor_t* descriptor = factory->get_plugin_descriptor(factory, 0);
  if (!descriptor) return;
  plugin = factory->create_plugin(factory, &host.host, descriptor->id);
  if (!plugin) return;
  initialised = plugin->init(plugin);
  ports = static_cast<const clap_plugin_audio_ports_t*>(
      plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
  params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
  stateExt = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
  latency =
      static_cast<const clap_plugin_latency_t*>(plugin->get_extension(plugin, CLAP_EXT_LATENCY));
  initialised = initialised && ports && params && stateExt && latency;
}

// The body runs before the members are destroyed, so the host is still there for calls the plug-in
// makes while it is torn down.
Instance::~Instance() {
  if (!plugin) return;
  deactivate();
  plugin->destroy(plugin);
}

// Needs a plug-in that was created. If its activate refuses, active stays false and a later
// deactivate does nothing.
bool Instance::activate(double sampleRate, uint32_t maxFrames) {
  deactivate();
  if (!plugin->activate(plugin, sampleRate, 1, maxFrames)) return false;
  active = true;
  return plugin->start_processing(plugin);
}

void Instance::deactivate() {
  if (!active) return;
  plugin->stop_processing(plugin);
  plugin->deactivate(plugin);
  active = false;
}

template <typename Sample>
ProcessCall<Sample>::ProcessCall(Sample* left, Sample* right, Sample* outLeft, Sample* outRight,
                                 uint32_t frames, const EventList* events)
    : inputChannels{left, right}, outputChannels{outLeft, outRight}, input{}, output{}, data{} {
  // The arrays decay to pointers into this object, so a test that nulls inputChannels[1]
  // afterwards changes what the plug-in sees.
  for (auto [buffer, channels] :
       {std::pair{&input, inputChannels}, std::pair{&output, outputChannels}}) {
    buffer->channel_count = 2;
    // The pointer for the other precision stays null from the value initialisation, and that tells
    // the plug-in which format it is given.
    if constexpr (sizeof(Sample) == sizeof(double)) {
      buffer->data64 = channels;
    } else {
      buffer->data32 = channels;
    }
  }
  outEvents.ctx = nullptr;
  outEvents.try_push = [](const clap_output_events_t*, const clap_event_header_t*) {
    return false;
  };
  // In CLAP, -1 says that no steady time is available.
  data.steady_time = -1;
  data.frames_count = frames;
  data.audio_inputs = &input;
  data.audio_outputs = &output;
  data.audio_inputs_count = 1;
  data.audio_outputs_count = 1;
  // in_events is never null; without a list the call's own empty one stands in. A caller's list
  // must outlive the call.
  data.in_events = events ? events->list() : noEvents.list();
  data.out_events = &outEvents;
}

// The template bodies live in this source file, so other test files can link against these two
// sample types only.
template struct ProcessCall<float>;
template struct ProcessCall<double>;

template <typename Sample>
clap_process_status Instance::process(const std::vector<Sample>& left,
                                      const std::vector<Sample>& right,
                                      std::vector<Sample>& outLeft, std::vector<Sample>& outRight,
                                      size_t begin, uint32_t frames, const EventList* events) {
  // CLAP's channel pointers are not const even for inputs, hence the casts. Nothing checks bounds:
  // the vectors must hold at least begin + frames samples.
  ProcessCall<Sample> call(const_cast<Sample*>(left.data()) + begin,
                           const_cast<Sample*>(right.data()) + begin, outLeft.data() + begin,
                           outRight.data() + begin, frames, events);
  return process(call.data);
}

template clap_process_status Instance::process(const std::vector<float>&, const std::vector<float>&,
                                               std::vector<float>&, std::vector<float>&, size_t,
                                               uint32_t, const EventList*);
template clap_process_status Instance::process(const std::vector<double>&,
                                               const std::vector<double>&, std::vector<double>&,
                                               std::vector<double>&, size_t, uint32_t,
                                               const EventList*);

void Instance::flush(const EventList& events) {
  clap_output_events_t out{};
  out.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return false; };
  params->flush(plugin, events.list(), &out);
}

// A failed save gives an empty vector.
std::vector<unsigned char> Instance::state() {
  WriteStream stream;
  if (!stateExt->save(plugin, &stream.stream)) return {};
  return stream.bytes;
}

bool Instance::load(std::vector<unsigned char> bytes) {
  ReadStream stream(std::move(bytes));
  return load(stream);
}

// Returns -1 when the plug-in refuses the id, a value outside the parameters' range of 0 to 1.
double Instance::value(clap_id id) {
  double value = -1.0;
  return params->get_value(plugin, id, &value) ? value : -1.0;
}

}  // namespace tarnwick::testing::clap
