#pragma once
// What the CLAP tests need of a host: this build's Tarnwick.clap loaded
// once, its entry initialised, and instances made through its factory with a
// host that records the calls the plug-in makes of it; event lists and
// streams the tests shape as they need.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "clap/entry.h"
#include "clap/events.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/host.h"
#include "clap/plugin-factory.h"
#include "clap/plugin.h"
#include "clap/process.h"
#include "clap/stream.h"

namespace tarnwick::testing::clap {

// The module beside the test program, loaded and initialised once per
// program and kept, as hosts keep it.
class ClapModule {
 public:
  static ClapModule& get();
  bool loaded() const { return factory_ != nullptr; }
  const std::string& loadError() const { return error_; }
  const clap_plugin_entry_t* entry() const { return entry_; }
  const clap_plugin_factory_t* factory() const { return factory_; }
  static std::string path();

 private:
  ClapModule();
  std::string error_;
  const clap_plugin_entry_t* entry_ = nullptr;
  const clap_plugin_factory_t* factory_ = nullptr;
};

// The host an instance is given. It offers the params extension and counts
// the calls of it, noting any made off the main thread
// (the thread that made the host).
struct TestHost {
  TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  clap_host_t host;
  clap_host_params_t params;
  std::thread::id mainThread;
  std::atomic<int> rescans{0};
  std::atomic<int> flushRequests{0};
  std::atomic<int> offMainThread{0};
};

// A list of events for a process or flush call, in the order added.
class EventList {
 public:
  EventList();
  EventList(const EventList&) = delete;
  EventList& operator=(const EventList&) = delete;

  void addValue(uint32_t time, clap_id parameter, double value);
  // Any other event, shaped as a value change but with this header.
  void addOther(uint32_t time, uint16_t spaceId, uint16_t type, uint32_t size, clap_id parameter,
                double value);
  const clap_input_events_t* list() const { return &list_; }

 private:
  std::vector<clap_event_param_value_t> events_;
  clap_input_events_t list_;
};

// The host's end of the state streams: a read stream over bytes and a write
// stream into them, each handing over at most mostPerCall bytes a call and
// failing once position reaches failsFrom.
struct ReadStream {
  explicit ReadStream(std::vector<unsigned char> content);
  ReadStream(const ReadStream&) = delete;
  ReadStream& operator=(const ReadStream&) = delete;
  std::vector<unsigned char> bytes;
  size_t position = 0;
  size_t mostPerCall = SIZE_MAX;
  size_t failsFrom = SIZE_MAX;
  bool claimsMoreThanAsked = false;
  clap_istream_t stream;
};

struct WriteStream {
  WriteStream();
  WriteStream(const WriteStream&) = delete;
  WriteStream& operator=(const WriteStream&) = delete;
  std::vector<unsigned char> bytes;
  size_t mostPerCall = SIZE_MAX;
  size_t failsFrom = SIZE_MAX;
  clap_ostream_t stream;
};

// One instance of the factory's plug-in, made and initialised with its own
// host, destroyed (after deactivation) when it goes out of scope. The C
// library's generator is not touched: tests that compare noise seed it
// before making the instance.
class Instance {
 public:
  Instance();
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  explicit operator bool() const { return plugin != nullptr && initialised; }

  // Activation (deactivating first if active) and processing started.
  bool activate(double sampleRate, uint32_t maxFrames = 8192);
  void deactivate();

  // One process call over [begin, begin + frames) of the buffers (which may
  // be the same), with these events (none if null).
  template <typename Sample>
  clap_process_status process(const std::vector<Sample>& left, const std::vector<Sample>& right,
                              std::vector<Sample>& outLeft, std::vector<Sample>& outRight,
                              size_t begin, uint32_t frames, const EventList* events = nullptr);
  clap_process_status process(const clap_process_t& data) { return plugin->process(plugin, &data); }
  void flush(const EventList& events);

  std::vector<unsigned char> state();
  bool load(ReadStream& stream) { return stateExt->load(plugin, &stream.stream); }
  bool load(std::vector<unsigned char> bytes);
  double value(clap_id id);

  TestHost host;
  const clap_plugin_t* plugin = nullptr;
  bool initialised = false;
  bool active = false;
  const clap_plugin_audio_ports_t* ports = nullptr;
  const clap_plugin_params_t* params = nullptr;
  const clap_plugin_state_t* stateExt = nullptr;
  const clap_plugin_latency_t* latency = nullptr;
};

// A process call's data over one stereo input and one stereo output, 32- or
// 64-bit; tests may spoil any of it before making the call.
template <typename Sample>
struct ProcessCall {
  ProcessCall(Sample* left, Sample* right, Sample* outLeft, Sample* outRight, uint32_t frames,
              const EventList* events);
  ProcessCall(const ProcessCall&) = delete;
  ProcessCall& operator=(const ProcessCall&) = delete;
  Sample* inputChannels[2];
  Sample* outputChannels[2];
  clap_audio_buffer_t input;
  clap_audio_buffer_t output;
  EventList noEvents;
  clap_output_events_t outEvents;
  clap_process_t data;
};

}  // namespace tarnwick::testing::clap
