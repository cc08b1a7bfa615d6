// A tiny CLAP plug-in written straight on the interface: a stereo gain. Built
// in variants (see CMakeLists.txt), each its own .clap file: FIXTURE_SOUND (or
// no variant named) does everything by the book, and each other variant has
// exactly one fault, marked FAULT where it lives, and otherwise behaves as the
// sound one.
//
//   FIXTURE_NAME              the plug-in's name, also the file's
//   FIXTURE_ID                the plug-in's ID, each variant its own
//   FIXTURE_SHORT_RESTORE     load reads once, takes the whole buffer as the
//                             state whatever arrived, and reports success
//   FIXTURE_IGNORES_OFFSETS   applies a block's last value at the block's start
//   FIXTURE_ALLOCATES         allocates (and frees) in every process call
//   FIXTURE_NON_FINITE        after 1000 frames, starts each block with a NaN on
//                             the left and an infinity on the right
//   FIXTURE_NO_ENTRY          exports its entry under the wrong name
//                             (clap_plugin_entry), so it has no clap_entry
//   FIXTURE_INIT_FAILS        the entry's init answers false
//   FIXTURE_NO_PLUGIN         the factory lists no plug-in
//   FIXTURE_HUGE              announces 2^31 - 1 parameters and gives the info
//                             of every one (the gain first, then "p1", "p2"...)
//   FIXTURE_PROCESS_FAILS     processes every block, then answers CLAP_PROCESS_ERROR
//   FIXTURE_HUGE_STATE        its state save claims to write 2^40 bytes from its
//                             8-byte buffer
//   FIXTURE_OLD_VERSION       its descriptor declares CLAP version 0.0.1
//   FIXTURE_UNTERMINATED_TEXTS its parameter's name, its ports' names and its
//                             value texts fill their buffers, unterminated
//   FIXTURE_TAIL              no fault: its tail extension reports a tail of
//                             kTailFrames frames (the others report none)
//
// The parameter, ID 0, "Gain": the linear gain, 0 to 1, default 1 (unity),
// shown as "%.4f" (locale-free) and read back from a decimal number in that
// range. Value events in a process call land at their frames (one before the
// frame reached so far at once, one past the block at its last frame); a
// value that is not finite is ignored, one outside the range held to it. The
// state is the gain as the 8 bytes of a double (little-endian on every
// platform built).
//
// Threads: the gain is an atomic, written by the main thread (load, flush
// while inactive) and the audio thread (process, flush while active), which
// the host never runs at once for one instance; nothing else is shared. The
// plug-in calls no host function.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "clap/entry.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/plugin-factory.h"
#include "clap_additions/tail.h"
#include "tests/support/gain_text.h"

#ifndef FIXTURE_NAME
#define FIXTURE_NAME "FixtureSound"
#endif
#ifndef FIXTURE_ID
#define FIXTURE_ID "quillmere.tarnwick.fixture.sound"
#endif

namespace {

using tarnwick::tests::formatGainText;
using tarnwick::tests::kGainTextSize;
using tarnwick::tests::parseGainText;

constexpr clap_id kGainId = 0;
constexpr double kUnity = 1.0;
constexpr uint32_t kChannels = 2;
constexpr uint64_t kStateSize = sizeof(double);
static_assert(std::atomic<double>::is_always_lock_free, "processing takes no lock");

// The gain a value from a host names: held to 0 to 1; one that is not finite
// names none.
bool gainOf(double value, double& gain) {
  if (!std::isfinite(value)) return false;
  gain = value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
  return true;
}

const char* const kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO,
                                 nullptr};

#if FIXTURE_OLD_VERSION
// FAULT: a version from before the interface's first stable release.
constexpr clap_version_t kDescriptorVersion = {0, 0, 1};
#else
constexpr clap_version_t kDescriptorVersion = CLAP_VERSION_INIT;
#endif

const clap_plugin_descriptor_t kDescriptor = {kDescriptorVersion,
                                              FIXTURE_ID,
                                              FIXTURE_NAME,
                                              "Tarnwick test fixtures",
                                              "",
                                              "",
                                              "",
                                              "1.0.0",
                                              "A stereo gain",
                                              const_cast<const char**>(kFeatures)};

// The gain events of one list, read in order: parameter values of the core
// event space for the gain; every other event is passed over.
class GainEvents {
 public:
  explicit GainEvents(const clap_input_events_t* list)
      : list_(list), count_(list ? list->size(list) : 0) {}

  // The next usable value and its frame; false when none is left.
  bool next(uint32_t& time, double& gain) {
    while (next_ < count_) {
      const clap_event_header_t* header = list_->get(list_, next_++);
      if (!header || header->space_id != CLAP_CORE_EVENT_SPACE_ID ||
          header->type != CLAP_EVENT_PARAM_VALUE ||
          header->size < sizeof(clap_event_param_value_t)) {
        continue;
      }
      const auto* event = reinterpret_cast<const clap_event_param_value_t*>(header);
      if (event->param_id == kGainId && gainOf(event->value, gain)) {
        time = header->time;
        return true;
      }
    }
    return false;
  }

 private:
  const clap_input_events_t* list_;
  uint32_t count_;
  uint32_t next_ = 0;
};

class Fixture {
 public:
  // The host is not needed: the plug-in calls none of its functions.
  explicit Fixture(const clap_host_t*) {
    plugin_.desc = &kDescriptor;
    plugin_.plugin_data = this;
    plugin_.init = [](const clap_plugin_t*) { return true; };
    plugin_.destroy = [](const clap_plugin_t* p) { delete of(p); };
    plugin_.activate = [](const clap_plugin_t* p, double rate, uint32_t least, uint32_t most) {
      return of(p)->activate(rate, least, most);
    };
    plugin_.deactivate = [](const clap_plugin_t*) {};
    plugin_.start_processing = [](const clap_plugin_t*) { return true; };
    plugin_.stop_processing = [](const clap_plugin_t*) {};
    plugin_.reset = [](const clap_plugin_t* p) { of(p)->framesProcessed_ = 0; };
    plugin_.process = [](const clap_plugin_t* p, const clap_process_t* process) {
      return of(p)->process(process);
    };
    plugin_.get_extension = [](const clap_plugin_t*, const char* id) { return extension(id); };
    plugin_.on_main_thread = [](const clap_plugin_t*) {};
  }

  const clap_plugin_t* plugin() const { return &plugin_; }

  static Fixture* of(const clap_plugin_t* plugin) {
    return static_cast<Fixture*>(plugin->plugin_data);
  }
  static const void* extension(const char* id);

  double gain() const { return gain_.load(std::memory_order_relaxed); }
  void setGain(double gain) { gain_.store(gain, std::memory_order_relaxed); }
  void flush(const clap_input_events_t* events);
  bool load(const clap_istream_t* stream);

 private:
  static bool activate(double rate, uint32_t least, uint32_t most) {
    return rate > 0.0 && std::isfinite(rate) && least <= most && most > 0;
  }
  clap_process_status process(const clap_process_t* process);
  template <typename Sample>
  void processBlock(Sample* const* in, Sample* const* out, uint32_t frames, GainEvents& events);

  clap_plugin_t plugin_{};
  std::atomic<double> gain_{kUnity};
  int64_t framesProcessed_ = 0;
};

void Fixture::flush(const clap_input_events_t* events) {
  GainEvents gains(events);
  uint32_t time = 0;
  double gain = this->gain();
  while (gains.next(time, gain)) {
  }
  setGain(gain);
}

// The stereo channels of a port list's first port, when it has them in the
// sample size asked for.
template <typename Sample>
Sample* const* stereoChannels(const clap_audio_buffer_t* ports, uint32_t count) {
  if (!ports || count < 1 || ports[0].channel_count != kChannels) return nullptr;
  Sample* const* channels;
  if constexpr (sizeof(Sample) == sizeof(double)) {
    channels = ports[0].data64;
  } else {
    channels = ports[0].data32;
  }
  return channels && channels[0] && channels[1] ? channels : nullptr;
}

#if FIXTURE_PROCESS_FAILS
constexpr clap_process_status kProcessed = CLAP_PROCESS_ERROR;  // FAULT: fails what it did
#else
constexpr clap_process_status kProcessed = CLAP_PROCESS_CONTINUE;
#endif

// Hard real-time: no lock, no system call and (but in the variant that
// allocates) no allocation. A call of zero frames, or one without usable
// buffers, applies its events alone. Buffers of 64 bits are used when both
// ports give them, else those of 32.
clap_process_status Fixture::process(const clap_process_t* process) {
#if FIXTURE_ALLOCATES
  {  // FAULT: a small block from the heap and back; volatile, so it is not optimised away
    void* volatile block = ::operator new(16);
    ::operator delete(block);
  }
#endif
  if (!process) return CLAP_PROCESS_ERROR;
  GainEvents events(process->in_events);
  const uint32_t frames = process->frames_count;
  if (frames > 0) {
    double* const* in64 =
        stereoChannels<double>(process->audio_inputs, process->audio_inputs_count);
    double* const* out64 =
        stereoChannels<double>(process->audio_outputs, process->audio_outputs_count);
    if (in64 && out64) {
      processBlock<double>(in64, out64, frames, events);
      return kProcessed;
    }
    float* const* in32 = stereoChannels<float>(process->audio_inputs, process->audio_inputs_count);
    float* const* out32 =
        stereoChannels<float>(process->audio_outputs, process->audio_outputs_count);
    if (in32 && out32) {
      processBlock<float>(in32, out32, frames, events);
      return kProcessed;
    }
  }
  flush(process->in_events);
  return frames == 0 ? CLAP_PROCESS_CONTINUE : CLAP_PROCESS_ERROR;
}

template <typename Sample>
void applyGain(Sample* const* in, Sample* const* out, uint32_t begin, uint32_t end, double gain) {
  for (uint32_t c = 0; c < kChannels; ++c) {
    for (uint32_t i = begin; i < end; ++i) out[c][i] = static_cast<Sample>(in[c][i] * gain);
  }
}

// The block in pieces, each ending at the frame of the next value. Input and
// output may be the same buffers: each frame is read before it is written.
template <typename Sample>
void Fixture::processBlock(Sample* const* in, Sample* const* out, uint32_t frames,
                           GainEvents& events) {
  double gain = this->gain();
  uint32_t time = 0;
  double next = gain;
#if FIXTURE_IGNORES_OFFSETS
  // FAULT: the last value for the whole block, wherever it fell.
  while (events.next(time, next)) gain = next;
  applyGain(in, out, 0, frames, gain);
#else
  uint32_t begin = 0;
  while (events.next(time, next)) {
    const uint32_t frame = time < begin ? begin : time >= frames ? frames - 1 : time;
    applyGain(in, out, begin, frame, gain);
    begin = frame;
    gain = next;
  }
  applyGain(in, out, begin, frames, gain);
#endif
  setGain(gain);
#if FIXTURE_NON_FINITE
  // FAULT: once it has run a while, non-finite samples in every block.
  if (framesProcessed_ >= 1000) {
    out[0][0] = std::numeric_limits<Sample>::quiet_NaN();
    out[1][0] = std::numeric_limits<Sample>::infinity();
  }
#endif
  framesProcessed_ += frames;
}

// A stream that ends, fails or holds no gain leaves the state as it was.
bool Fixture::load(const clap_istream_t* stream) {
  if (!stream) return false;
  unsigned char bytes[kStateSize] = {};
  double value = 0.0;
#if FIXTURE_SHORT_RESTORE
  // FAULT: one read, however much arrived; the bytes that did not are what
  // the buffer held (zeros), or whatever the host's stream left there.
  stream->read(stream, bytes, kStateSize);
  std::memcpy(&value, bytes, sizeof value);
  setGain(value);
  return true;
#else
  uint64_t done = 0;
  while (done < kStateSize) {
    const int64_t got = stream->read(stream, bytes + done, kStateSize - done);
    if (got <= 0 || static_cast<uint64_t>(got) > kStateSize - done) return false;
    done += static_cast<uint64_t>(got);
  }
  std::memcpy(&value, bytes, sizeof value);
  if (!(value >= 0.0 && value <= 1.0)) return false;
  setGain(value);
  return true;
#endif
}

bool save(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
  if (!stream) return false;
  const double gain = Fixture::of(plugin)->gain();
  unsigned char bytes[kStateSize];
  std::memcpy(bytes, &gain, sizeof bytes);
#if FIXTURE_HUGE_STATE
  // FAULT: a size far beyond the buffer, and beyond any memory.
  return stream->write(stream, bytes, uint64_t(1) << 40) > 0;
#endif
  uint64_t done = 0;
  while (done < kStateSize) {
    const int64_t put = stream->write(stream, bytes + done, kStateSize - done);
    if (put <= 0 || static_cast<uint64_t>(put) > kStateSize - done) return false;
    done += static_cast<uint64_t>(put);
  }
  return true;
}

const clap_plugin_state_t kState = {
    save, [](const clap_plugin_t* p, const clap_istream_t* s) { return Fixture::of(p)->load(s); }};

bool portInfo(const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
  if (!info || index != 0) return false;
  info->id = 0;
  std::strcpy(info->name, isInput ? "Input" : "Output");
#if FIXTURE_UNTERMINATED_TEXTS
  std::memset(info->name, 'P', sizeof info->name);
#endif
  info->flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS;
  info->channel_count = kChannels;
  info->port_type = CLAP_PORT_STEREO;
  info->in_place_pair = 0;  // the port of the same ID on the other side
  return true;
}

const clap_plugin_audio_ports_t kAudioPorts = {
    [](const clap_plugin_t*, bool) -> uint32_t { return 1; }, portInfo};

#if FIXTURE_HUGE
constexpr uint32_t kParamCount = 0x7FFFFFFF;  // FAULT: far more than anyone can list
#else
constexpr uint32_t kParamCount = 1;
#endif

bool paramInfo(const clap_plugin_t*, uint32_t index, clap_param_info_t* info) {
  if (!info || index >= kParamCount) return false;
  *info = {};
  if (index > 0) {  // the huge variant's others: named, fixed at 0
    info->id = index;
    std::snprintf(info->name, sizeof info->name, "p%u", static_cast<unsigned>(index));
    info->max_value = 1.0;
    return true;
  }
  info->id = kGainId;
  info->flags = CLAP_PARAM_IS_AUTOMATABLE;
  std::strcpy(info->name, "Gain");
#if FIXTURE_UNTERMINATED_TEXTS
  std::memset(info->name, 'G', sizeof info->name);
#endif
  info->min_value = 0.0;
  info->max_value = 1.0;
  info->default_value = kUnity;
  return true;
}

bool paramValue(const clap_plugin_t* plugin, clap_id id, double* value) {
  if (!value || id != kGainId) return false;
  *value = Fixture::of(plugin)->gain();
  return true;
}

bool valueToText(const clap_plugin_t*, clap_id id, double value, char* text, uint32_t size) {
  double gain = 0.0;
  if (!text || id != kGainId || !gainOf(value, gain) || size < kGainTextSize) return false;
  char ascii[kGainTextSize];
  formatGainText(gain, ascii);
  std::memcpy(text, ascii, sizeof ascii);
#if FIXTURE_UNTERMINATED_TEXTS
  std::memset(text, 'G', size);
#endif
  return true;
}

bool textToValue(const clap_plugin_t*, clap_id id, const char* text, double* value) {
  constexpr std::size_t kLongestText = 64;  // far more than any gain's digits
  return text && value && id == kGainId && parseGainText(text, kLongestText, *value);
}

const clap_plugin_params_t kParams = {
    [](const clap_plugin_t*) -> uint32_t { return kParamCount; },
    paramInfo,
    paramValue,
    valueToText,
    textToValue,
    [](const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t*) {
      Fixture::of(p)->flush(in);
    }};

const clap_plugin_latency_t kLatency = {[](const clap_plugin_t*) -> uint32_t { return 0; }};

#if FIXTURE_TAIL
constexpr uint32_t kTailFrames = 1000;
#else
constexpr uint32_t kTailFrames = 0;
#endif
const clap_plugin_tail_t kTail = {[](const clap_plugin_t*) -> uint32_t { return kTailFrames; }};

const void* Fixture::extension(const char* id) {
  if (!id) return nullptr;
  if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
  if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kState;
  if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
  if (std::strcmp(id, CLAP_EXT_TAIL) == 0) return &kTail;
  return nullptr;
}

// ---- the factory and the entry ----

#if FIXTURE_NO_PLUGIN
constexpr uint32_t kPluginCount = 0;  // FAULT: the factory lists nothing to make
#else
constexpr uint32_t kPluginCount = 1;
#endif

const clap_plugin_factory_t kFactory = {
    [](const clap_plugin_factory_t*) { return kPluginCount; },
    [](const clap_plugin_factory_t*, uint32_t index) -> const clap_plugin_descriptor_t* {
      return index < kPluginCount ? &kDescriptor : nullptr;
    },
    [](const clap_plugin_factory_t*, const clap_host_t* host,
       const char* id) -> const clap_plugin_t* {
      if (kPluginCount == 0 || !host || !id || std::strcmp(id, kDescriptor.id) != 0 ||
          !clap_version_is_compatible(host->clap_version)) {
        return nullptr;
      }
      return (new Fixture(host))->plugin();
    }};

// The entry is initialised once per load: a second init before the deinit
// is refused, which a host that loads the file again for each instance meets.
std::atomic<bool> entryInitialised{false};

bool entryInit(const char*) {
#if FIXTURE_INIT_FAILS
  return false;  // FAULT: refuses to start, though nothing stands in its way
#else
  return !entryInitialised.exchange(true);
#endif
}

void entryDeinit() { entryInitialised = false; }

const void* entryFactory(const char* id) {
  return id && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}

}  // namespace

#if FIXTURE_NO_ENTRY
// FAULT: the entry under the name of its type, which no host looks for.
extern "C" {
CLAP_EXPORT extern const clap_plugin_entry_t clap_plugin_entry;
}
const clap_plugin_entry_t clap_plugin_entry = {CLAP_VERSION_INIT, entryInit, entryDeinit,
                                               entryFactory};
#else
const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, entryInit, entryDeinit, entryFactory};
#endif
