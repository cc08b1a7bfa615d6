/*
 * Answers the host's C calls by turning each into a call on one Plugin object. The record's
 * callbacks find that object through plugin_data, and the extension tables are constants that all
 * instances share, handed out by name. Parameter changes reach the effect by one route, a
 * ParameterEvents over the host's list, whether they come with audio or in a flush; with audio,
 * the effect draws on that list as it works through the block. Loading a state replaces the
 * effect's values first and tells the host afterwards, through the params extension that init
 * looked up.
 */
#include "plugin.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "clap/ext/latency.h"
#include "clap/ext/state.h"
#include "core/display_text.h"
#include "core/host_values.h"
#include "core/identity.h"
#include "core/parameter_table.h"
#include "core/state_block.h"
#include "descriptor.h"
#include "state_stream.h"

namespace tarnwick::clap {

namespace {

// The host's channel arrays go to the effect as they are, so the port width checked here must be
// the width the core works with.
constexpr uint32_t kChannels = 2;
static_assert(core::kInputCount == kChannels && core::kOutputCount == kChannels);
// The two ids differ so that in_place_pair can name the opposite port.
constexpr clap_id kInputPortId = 0;
constexpr clap_id kOutputPortId = 1;

Plugin& self(const clap_plugin_t* record) { return Plugin::of(record); }

// Lambdas without captures convert to the plain function pointers the C table holds. Null pointers
// are turned away here, before they are bound to references.
const clap_plugin_audio_ports_t kAudioPorts = {
    [](const clap_plugin_t*, bool isInput) { return Plugin::portCount(isInput); },
    [](const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
      return info != nullptr && Plugin::portInfo(index, isInput, *info);
    },
};

// The output event list of a flush is ignored: no parameter changes are sent back from it.
const clap_plugin_params_t kParams = {
    [](const clap_plugin_t*) { return Plugin::parameterCount(); },
    [](const clap_plugin_t*, uint32_t index, clap_param_info_t* info) {
      return info != nullptr && Plugin::parameterInfo(index, *info);
    },
    [](const clap_plugin_t* record, clap_id id, double* value) {
      return value != nullptr && self(record).parameterValue(id, *value);
    },
    [](const clap_plugin_t*, clap_id id, double value, char* text, uint32_t capacity) {
      return Plugin::valueToText(id, value, text, capacity);
    },
    [](const clap_plugin_t*, clap_id id, const char* text, double* value) {
      return value != nullptr && Plugin::textToValue(id, text, *value);
    },
    [](const clap_plugin_t* record, const clap_input_events_t* events,
       const clap_output_events_t*) { self(record).flush(events); },
};

const clap_plugin_state_t kState = {
    [](const clap_plugin_t* record, const clap_ostream_t* stream) {
      return self(record).save(stream);
    },
    [](const clap_plugin_t* record, const clap_istream_t* stream) {
      return self(record).load(stream);
    },
};

const clap_plugin_latency_t kLatency = {[](const clap_plugin_t*) -> uint32_t { return 0; }};

// Copies text with its terminator into a buffer of capacity bytes; false,
// with the buffer left as it was, when it does not fit.
bool copyWhole(std::string_view text, char* buffer, size_t capacity) {
  // Using >= keeps a byte for the terminator: a buffer of 8 takes seven characters and refuses
  // eight. A capacity of 0 refuses even empty text.
  if (!buffer || text.size() >= capacity) return false;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return true;
}

// Copies text into a fixed field, cut short if need be.
void copyField(std::string_view text, char* field, size_t capacity) {
  // capacity must be at least 1, since capacity - 1 would wrap at 0. A field of 4 bytes given
  // "Input" ends up holding "Inp".
  const size_t length = text.size() < capacity ? text.size() : capacity - 1;
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

// An id is the parameter's index in the core's table. clap_id is unsigned, so one comparison
// covers the range, and CLAP_INVALID_ID, the largest value, fails it too.
bool isParameterId(clap_id id) { return id < static_cast<clap_id>(core::kParameterCount); }

// The channel pointers of a buffer of two channels for this sample type, or
// null.
template <typename Sample>
Sample* const* channelsOf(const clap_audio_buffer_t& buffer) {
  if (buffer.channel_count != kChannels) return nullptr;
  Sample* const* channels;
  // The choice has to be made at compile time: data64 and data32 have different pointer types, so
  // only one assignment compiles for a given Sample.
  if constexpr (sizeof(Sample) == sizeof(double)) {
    channels = buffer.data64;
  } else {
    channels = buffer.data32;
  }
  return channels && channels[0] && channels[1] ? channels : nullptr;
}

// Silence on whatever output channels a call that cannot be processed gave,
// so the host hears nothing rather than what its buffers held.
void silenceOutputs(const clap_process_t& process) {
  if (process.audio_outputs_count < 1 || !process.audio_outputs) return;
  const clap_audio_buffer_t& out = process.audio_outputs[0];
  // A mono output, which process refuses, still gets its one channel cleared here.
  for (uint32_t c = 0; c < out.channel_count && c < kChannels; ++c) {
    if (out.data32 && out.data32[c])
      std::memset(out.data32[c], 0, process.frames_count * sizeof(float));
    if (out.data64 && out.data64[c])
      std::memset(out.data64[c], 0, process.frames_count * sizeof(double));
  }
}

}  // namespace

// record_ has no initialiser of its own, so every field must be set here before record() is handed
// out. plugin_data points back at this object, which therefore must stay at its address.
Plugin::Plugin(const clap_host_t* host) : host_(host) {
  record_.desc = &kDescriptor;
  record_.plugin_data = this;
  record_.init = [](const clap_plugin_t* record) { return self(record).init(); };
  // Matches the new in the factory. The record is a member of the object deleted, so the host's
  // pointer is dead once this returns.
  record_.destroy = [](const clap_plugin_t* record) { delete &self(record); };
  record_.activate = [](const clap_plugin_t* record, double rate, uint32_t minFrames,
                        uint32_t maxFrames) {
    return self(record).activate(rate, minFrames, maxFrames);
  };
  record_.deactivate = [](const clap_plugin_t* record) { self(record).deactivate(); };
  record_.start_processing = [](const clap_plugin_t*) { return true; };
  record_.stop_processing = [](const clap_plugin_t*) {};
  record_.reset = [](const clap_plugin_t* record) { self(record).reset(); };
  record_.process = [](const clap_plugin_t* record, const clap_process_t* process) {
    return process ? self(record).process(*process) : CLAP_PROCESS_ERROR;
  };
  record_.get_extension = [](const clap_plugin_t* record, const char* id) {
    return self(record).extension(id);
  };
  record_.on_main_thread = [](const clap_plugin_t*) {};
}

// The host's params extension, if it has a whole one, for telling it of a
// loaded state.
bool Plugin::init() {
  // CLAP lets a plug-in call its host from init onwards, not during creation, so this lookup can't
  // move to the constructor.
  if (host_->get_extension) {
    const auto* params =
        static_cast<const clap_host_params_t*>(host_->get_extension(host_, CLAP_EXT_PARAMS));
    // A table lacking either function counts as none, so load needs to test only hostParams_
    // before calling them.
    if (params && params->rescan && params->request_flush) hostParams_ = params;
  }
  return true;
}

bool Plugin::activate(double sampleRate, uint32_t, uint32_t) {
  // A rate the effect refuses leaves active_ as it was. The host's frame limits go unused.
  if (!effect_.activate(sampleRate)) return false;
  active_ = true;
  return true;
}

void Plugin::deactivate() { active_ = false; }

void Plugin::reset() { effect_.reset(); }

const void* Plugin::extension(const char* id) const {
  if (!id) return nullptr;
  if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
  if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kState;
  if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
  return nullptr;
}

// ---- processing ----

// Hard real-time: reads the host's events as the block goes, processes up to
// each change, allocates nothing and takes no lock. Changes are stored even
// when the call cannot be processed.
clap_process_status Plugin::process(const clap_process_t& process) {
  core::ParameterSet& parameters = effect_.parameters();
  ParameterEvents events(process.in_events, process.frames_count);
  // A call without frames is a plain parameter update, so it succeeds even with no buffers.
  if (process.frames_count == 0) {
    events.applyAll(parameters);
    return CLAP_PROCESS_CONTINUE;
  }
  const bool haveBuffers = process.audio_inputs_count >= 1 && process.audio_inputs &&
                           process.audio_outputs_count >= 1 && process.audio_outputs &&
                           process.frames_count <= static_cast<uint32_t>(INT32_MAX);
  if (haveBuffers) {
    const int32_t frames = static_cast<int32_t>(process.frames_count);
    const clap_audio_buffer_t& in = process.audio_inputs[0];
    clap_audio_buffer_t& out = process.audio_outputs[0];
    // 64-bit where both sides give 64-bit channels, else 32-bit where both
    // give 32-bit ones.
    double* const* in64 = channelsOf<double>(in);
    double* const* out64 = channelsOf<double>(out);
    // Both sides must agree: 64-bit input with only 32-bit output falls through to the 32-bit
    // test, and fails there unless the input offers 32-bit channels as well.
    if (in64 && out64) {
      effect_.processInPieces(in64, out64, frames, events);
      // A set bit would tell the host that a channel holds one value throughout; clearing the mask
      // makes no such claim for the new output.
      out.constant_mask = 0;
      return CLAP_PROCESS_CONTINUE;
    }
    float* const* in32 = channelsOf<float>(in);
    float* const* out32 = channelsOf<float>(out);
    if (in32 && out32) {
      effect_.processInPieces(in32, out32, frames, events);
      out.constant_mask = 0;
      return CLAP_PROCESS_CONTINUE;
    }
  }
  // No path to here has handed events to the effect, so the list is still unapplied and each
  // change is stored once.
  events.applyAll(parameters);
  silenceOutputs(process);
  return CLAP_PROCESS_ERROR;
}

// ---- audio ports ----

uint32_t Plugin::portCount(bool) { return 1; }

bool Plugin::portInfo(uint32_t index, bool isInput, clap_audio_port_info_t& info) {
  if (index != 0) return false;
  info.id = isInput ? kInputPortId : kOutputPortId;
  copyField(isInput ? "Input" : "Output", info.name, sizeof info.name);
  info.flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS;
  info.channel_count = kChannels;
  info.port_type = CLAP_PORT_STEREO;
  // Each port names the other, which allows the host to pass the same buffers for input and
  // output; processing must therefore cope with both being the same memory.
  info.in_place_pair = isInput ? kOutputPortId : kInputPortId;
  return true;
}

// ---- parameters ----

uint32_t Plugin::parameterCount() { return core::kParameterCount; }

bool Plugin::parameterInfo(uint32_t index, clap_param_info_t& info) {
  if (index >= static_cast<uint32_t>(core::kParameterCount)) return false;
  // Hosts keep ids in saved automation, so reordering the core's table would send old automation
  // to the wrong parameters.
  info.id = index;
  info.flags = CLAP_PARAM_IS_AUTOMATABLE;
  info.cookie = nullptr;
  copyField(core::kParameterTable[index].name, info.name, sizeof info.name);
  info.module[0] = '\0';
  info.min_value = core::kMinimumValue;
  info.max_value = core::kMaximumValue;
  info.default_value = core::kDefaultValue;
  return true;
}

bool Plugin::parameterValue(clap_id id, double& value) const {
  if (!isParameterId(id)) return false;
  value = effect_.parameters().get(static_cast<int32_t>(id));
  return true;
}

// The text the effect shows for the float a host's value is stored as.
bool Plugin::valueToText(clap_id id, double value, char* text, uint32_t capacity) {
  const std::optional<float> stored = core::parameterValueFromHost(value);
  if (!isParameterId(id) || !stored) return false;
  // Text that does not fit is refused, not cut, because a shortened number could read as a
  // different value.
  return copyWhole(core::displayText(*stored).view(), text, capacity);
}

bool Plugin::textToValue(clap_id id, const char* text, double& value) {
  // On any failure value keeps what the caller had in it.
  if (!isParameterId(id) || !text) return false;
  const std::optional<float> parsed = core::parseDisplayText(text);
  if (!parsed) return false;
  value = *parsed;
  return true;
}

// No audio: every change at once.
void Plugin::flush(const clap_input_events_t* events) {
  ParameterEvents changes(events, 0);
  changes.applyAll(effect_.parameters());
}

// ---- state ----

bool Plugin::save(const clap_ostream_t* stream) const {
  core::StateBlock block;
  effect_.saveState(block);
  return writeStateBlock(stream, block);
}

// A short, empty or failing stream changes nothing.
bool Plugin::load(const clap_istream_t* stream) {
  core::StateBlock block;
  // The order matters: the effect sees the block only after all of it has arrived, so a partly
  // filled one is simply dropped.
  if (!readStateBlock(stream, block) || !effect_.loadState(block.data(), block.size())) {
    return false;
  }
  if (hostParams_) {
    // Called after loadState because the host may read the values back during rescan and must find
    // the new ones. Without the extension the load still succeeds, only unannounced.
    hostParams_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
    if (active_) hostParams_->request_flush(host_);
  }
  return true;
}

}  // namespace tarnwick::clap
