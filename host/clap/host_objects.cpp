/*
 * Plays the host's side of the CLAP interface and records what the plug-in does with it. The host,
 * event-list and stream structs carry a pointer to their C++ object, which captureless lambdas
 * cast back to reach its counters, events or bytes. The extension callbacks also compare the
 * calling thread with those Host knows, and note a mismatch without refusing the call. Since the
 * structs hold their object's address, it must stay in place while a plug-in uses them.
 */
#include "host/clap/host_objects.h"

#include <algorithm>
#include <cstring>

#include "core/identity.h"

namespace tarnwick::host::clap {

namespace {

Host& hostOf(const clap_host_t* host) { return *static_cast<Host*>(host->host_data); }

// A main-thread function called elsewhere is recorded.
void mainThreadOnly(const clap_host_t* host, const char* function) {
  Host& h = hostOf(host);
  if (!h.isMainThread()) h.wrongThread(function);
}

const clap_host_thread_check_t kThreadCheck = {
    [](const clap_host_t* host) { return hostOf(host).isMainThread(); },
    [](const clap_host_t* host) { return hostOf(host).isAudioThread(); },
};

const clap_host_params_t kParams = {
    [](const clap_host_t* host, clap_param_rescan_flags flags) {
      mainThreadOnly(host, "clap_host_params.rescan");
      Host& h = hostOf(host);
      // The bits gather over calls, so flags 1 and then 4 leave 5; rescans tells how many calls
      // there were.
      h.rescanFlags.fetch_or(flags);
      ++h.rescans;
    },
    [](const clap_host_t* host, clap_id, clap_param_clear_flags) {
      mainThreadOnly(host, "clap_host_params.clear");
      ++hostOf(host).clears;
    },
    [](const clap_host_t* host) {
      Host& h = hostOf(host);
      if (h.isAudioThread()) h.wrongThread("clap_host_params.request_flush");
      ++h.flushRequests;
    },
};

const clap_host_state_t kState = {
    [](const clap_host_t* host) {
      mainThreadOnly(host, "clap_host_state.mark_dirty");
      ++hostOf(host).dirtyMarks;
    },
};

const clap_host_latency_t kLatency = {
    [](const clap_host_t* host) {
      mainThreadOnly(host, "clap_host_latency.changed");
      ++hostOf(host).latencyChanges;
    },
};

const clap_host_tail_t kTail = {
    [](const clap_host_t* host) {
      Host& h = hostOf(host);
      if (!h.isAudioThread()) h.wrongThread("clap_host_tail.changed");
      ++h.tailChanges;
    },
};

}  // namespace

Host::Host(const char* version) : mainThread_(std::this_thread::get_id()) {
  host_.clap_version = CLAP_VERSION;
  host_.host_data = this;
  host_.name = "tarnwick";
  host_.vendor = core::kVendorName;
  host_.url = core::kUrl;
  host_.version = version;
  host_.get_extension = [](const clap_host_t* host, const char* id) {
    return hostOf(host).extension(id);
  };
  host_.request_restart = [](const clap_host_t* host) { ++hostOf(host).restartRequests; };
  host_.request_process = [](const clap_host_t* host) { ++hostOf(host).processRequests; };
  host_.request_callback = [](const clap_host_t* host) { ++hostOf(host).callbackRequests; };
}

const void* Host::extension(const char* id) const {
  if (!id) return nullptr;
  if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &kThreadCheck;
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
  if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kState;
  if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
  if (std::strcmp(id, CLAP_EXT_TAIL) == 0) return &kTail;
  return nullptr;
}

void Host::wrongThread(const char* function) {
  const char* none = nullptr;
  // Succeeds only while the stored name is null, so the first offender stays. Just the pointer is
  // kept, so function must outlive the host, as the string literals passed above do.
  firstWrongThreadCall.compare_exchange_strong(none, function);
  ++wrongThreadCalls;
}

// Marks the current thread as the audio thread for this object's lifetime. The ID is stored before
// the depth rises, because isAudioThread reads the depth first and then the ID. With nested marks
// on one thread, the mark ends with the outermost.
Host::AudioThread::AudioThread(Host& host) : host_(host) {
  host_.audioThread_.store(std::this_thread::get_id());
  ++host_.audioDepth_;
}

Host::AudioThread::~AudioThread() { --host_.audioDepth_; }

bool Host::isAudioThread() const {
  return audioDepth_.load() > 0 && audioThread_.load() == std::this_thread::get_id();
}

// The thread that made the host, while it is not making an audio-thread call.
bool Host::isMainThread() const {
  return std::this_thread::get_id() == mainThread_ && !isAudioThread();
}

// ---- events ----

InputEvents::InputEvents(size_t room) {
  // Adding up to room events does not move the earlier ones; a move would invalidate the header
  // pointers that get has given out.
  events.reserve(room);
  list_.ctx = this;
  list_.size = [](const clap_input_events_t* list) {
    return static_cast<uint32_t>(static_cast<InputEvents*>(list->ctx)->events.size());
  };
  list_.get = [](const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t* {
    auto& self = *static_cast<InputEvents*>(list->ctx);
    ++self.gets;
    return index < self.events.size() ? &self.events[index].header : nullptr;
  };
}

void InputEvents::addValue(clap_id id, uint32_t time, double value, void* cookie) {
  clap_event_param_value_t e{};
  e.header.size = sizeof e;
  e.header.time = time;
  e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
  e.header.type = CLAP_EVENT_PARAM_VALUE;
  e.header.flags = 0;
  e.param_id = id;
  e.cookie = cookie;
  // -1 is CLAP's wildcard: the change addresses the whole parameter, not one note, port, channel
  // or key.
  e.note_id = -1;
  e.port_index = -1;
  e.channel = -1;
  e.key = -1;
  e.value = value;
  events.push_back(e);
}

// CLAP wants the list ordered by time. The sort is stable, so of two values at one frame the one
// added last still comes last.
void InputEvents::sortByTime() {
  std::stable_sort(events.begin(), events.end(),
                   [](const clap_event_param_value_t& a, const clap_event_param_value_t& b) {
                     return a.header.time < b.header.time;
                   });
}

// All room is taken here, so that push allocates nothing. Bytes are rounded up to 8-byte units:
// 100 bytes become 13.
OutputEvents::OutputEvents(size_t bytes, size_t most) : store_((bytes + 7) / 8), most_(most) {
  offsets_.reserve(most);
  list_.ctx = this;
  list_.try_push = [](const clap_output_events_t* list, const clap_event_header_t* event) {
    return static_cast<OutputEvents*>(list->ctx)->push(event);
  };
}

void OutputEvents::clear() {
  offsets_.clear();
  used_ = 0;
  refused = 0;
  malformed = 0;
}

bool OutputEvents::push(const clap_event_header_t* event) {
  if (!event || event->size < sizeof(clap_event_header_t)) {
    ++malformed;
    return false;
  }
  // Each event starts on a unit boundary. One of 41 bytes takes 6 units, so 13 units hold two such
  // events and a third is refused.
  const size_t units = (event->size + 7) / 8;
  if (offsets_.size() >= most_ || units > store_.size() - used_) {
    ++refused;
    return false;
  }
  std::memcpy(store_.data() + used_, event, event->size);
  offsets_.push_back(used_);
  used_ += units;
  return true;
}

// The reference points into store_, so pushes that follow a clear overwrite what it shows. The
// index must be below the number of events kept.
const clap_event_header_t& OutputEvents::event(size_t index) const {
  return *reinterpret_cast<const clap_event_header_t*>(store_.data() + offsets_[index]);
}

// ---- streams ----

StateStream::StateStream(std::vector<uint8_t> initial) : ByteStream(std::move(initial)) {
  input_.ctx = this;
  input_.read = [](const clap_istream_t* stream, void* buffer, uint64_t size) -> int64_t {
    auto& self = *static_cast<StateStream*>(stream->ctx);
    if (!buffer) {
      ++self.calls;
      return -1;
    }
    // Where size_t is narrower than 64 bits, a larger size is capped instead of being cut to its
    // low bits.
    return self.readInto(buffer, static_cast<size_t>(std::min<uint64_t>(size, SIZE_MAX)));
  };
  output_.ctx = this;
  output_.write = [](const clap_ostream_t* stream, const void* buffer, uint64_t size) -> int64_t {
    auto& self = *static_cast<StateStream*>(stream->ctx);
    if (!buffer) {
      ++self.calls;
      return -1;
    }
    return self.writeFrom(buffer, static_cast<size_t>(std::min<uint64_t>(size, SIZE_MAX)));
  };
}

}  // namespace tarnwick::host::clap
