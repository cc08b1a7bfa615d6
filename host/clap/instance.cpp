/*
 * Takes one CLAP plug-in from create_plugin through init, activation and processing to destroy,
 * and wraps its optional extensions so that callers need not test for an absent one. The calls run
 * in the order open, activate, startProcessing, process; active_ and processing_ record how far
 * that has gone, and teardown walks it back. activate reads the ports and makes the spare buffers,
 * which ProcessCall later joins with the caller's buffers into the data handed to process.
 */
#include "host/clap/instance.h"

#include <algorithm>
#include <cstring>

#include "host/plugin.h"

namespace tarnwick::host::clap {

const char* const kHostVersion = TARNWICK_VERSION;

namespace {

// A fixed-size text field of the interface, to its first zero or its end.
std::string fieldText(const char* field, size_t capacity) {
  // strnlen stops at capacity, so a field filled to its last byte with no terminator is not read
  // past its end.
  return std::string(field, strnlen(field, capacity));
}

// A bound on the ports read, against a count that is garbage; a port's
// channels are held to the host's bound on channels.
constexpr uint32_t kMostPorts = 256;
constexpr auto kMostChannels = static_cast<uint32_t>(kMaxChannels);

// The cast is unchecked: Extension must be the struct that the interface defines for id. A plug-in
// without get_extension counts as having no extensions.
template <typename Extension>
const Extension* extensionOf(const clap_plugin_t* plugin, const char* id) {
  return plugin->get_extension ? static_cast<const Extension*>(plugin->get_extension(plugin, id))
                               : nullptr;
}

}  // namespace

// On failure the unique_ptr destroys the half-made instance, and the destructor gives back
// whatever open had made.
std::unique_ptr<ClapInstance> ClapInstance::create(ClapModule& module, const std::string& pluginId,
                                                   std::string& error) {
  auto instance = std::make_unique<ClapInstance>();
  if (!instance->open(module, pluginId, error)) return nullptr;
  return instance;
}

// Works in the order CLAP demands: create, check the function table, init, and only then ask for
// extensions. On a false return, plugin may still be set, and the destructor then destroys it.
bool ClapInstance::open(ClapModule& module, const std::string& pluginId, std::string& error) {
  const clap_plugin_factory_t* factory = module.factory();
  const std::string which = "plug-in " + pluginId + " of " + module.path();
  plugin = factory->create_plugin(factory, host.host(), pluginId.c_str());
  if (!plugin) {
    error = "cannot make an instance of " + which + ": the factory made none";
    return false;
  }
  // These pointers are called later without a test, so a plug-in lacking one is turned away here.
  if (!plugin->init || !plugin->destroy || !plugin->activate || !plugin->deactivate ||
      !plugin->start_processing || !plugin->stop_processing || !plugin->reset || !plugin->process) {
    error = "the " + which + " lacks some of the plug-in's functions";
    // Without destroy there is no way to give it back.
    if (!plugin->destroy) plugin = nullptr;
    return false;
  }
  if (!plugin->init(plugin)) {
    error = "the " + which + " failed to initialise: its init returned false";
    return false;
  }
  initialised_ = true;
  // get_extension may not be called before init has succeeded.
  audioPorts = extensionOf<clap_plugin_audio_ports_t>(plugin, CLAP_EXT_AUDIO_PORTS);
  params = extensionOf<clap_plugin_params_t>(plugin, CLAP_EXT_PARAMS);
  state = extensionOf<clap_plugin_state_t>(plugin, CLAP_EXT_STATE);
  latency = extensionOf<clap_plugin_latency_t>(plugin, CLAP_EXT_LATENCY);
  tail = extensionOf<clap_plugin_tail_t>(plugin, CLAP_EXT_TAIL);
  return true;
}

// Nothing is owed if no plug-in was made. Otherwise the plug-in is stopped, then deactivated, then
// destroyed; the first two steps do nothing if that state was not reached. The module must still
// be loaded here, since destroy is its code.
ClapInstance::~ClapInstance() {
  if (!plugin) return;
  stopProcessing();
  deactivate();
  plugin->destroy(plugin);
}

// Asks the plug-in anew on each call and copies the strings, so the result does not depend on the
// plug-in's memory. An absent or incomplete extension gives an empty list.
std::vector<PortInfo> ClapInstance::ports(bool input) {
  std::vector<PortInfo> result;
  if (!audioPorts || !audioPorts->count || !audioPorts->get) return result;
  const uint32_t count = std::min(audioPorts->count(plugin, input), kMostPorts);
  for (uint32_t i = 0; i < count; ++i) {
    clap_audio_port_info_t raw;
    std::memset(&raw, 0, sizeof raw);
    // Zero is a valid port ID, so a plug-in that leaves this field alone must find "no pair" here,
    // not 0.
    raw.in_place_pair = CLAP_INVALID_ID;
    if (!audioPorts->get(plugin, i, input, &raw)) continue;
    PortInfo port;
    port.id = raw.id;
    port.name = fieldText(raw.name, sizeof raw.name);
    port.flags = raw.flags;
    port.channels = raw.channel_count;
    port.type = raw.port_type ? raw.port_type : "";
    port.inPlacePair = raw.in_place_pair;
    result.push_back(std::move(port));
  }
  return result;
}

// The first port flagged main wins; with none flagged, port 0 stands in. Two ports with only the
// second flagged give 1, two unflagged ports give 0, and an empty list gives -1.
int ClapInstance::mainPort(const std::vector<PortInfo>& ports) {
  for (size_t i = 0; i < ports.size(); ++i)
    if (ports[i].flags & CLAP_AUDIO_PORT_IS_MAIN) return static_cast<int>(i);
  return ports.empty() ? -1 : 0;
}

// Keeps spareInputs and spareOutputs in step with the port lists, so one index serves both. The
// main port's entry stays empty because the caller supplies its buffers.
void ClapInstance::makeSpareBuffers(uint32_t maxFrames) {
  auto make = [maxFrames](const std::vector<PortInfo>& ports, std::vector<SpareBuffers>& spare) {
    spare.assign(ports.size(), {});
    const int main = mainPort(ports);
    for (size_t i = 0; i < ports.size(); ++i) {
      if (static_cast<int>(i) == main) continue;
      SpareBuffers& s = spare[i];
      const uint32_t channels = std::min(ports[i].channels, kMostChannels);
      // Both sample types are made because activate is not told which one process will use. For 2
      // channels and 512 frames that is two zeroed vectors of 512 floats and two of 512 doubles.
      // The outer vectors get their full size before the pointers below are taken; resizing them
      // afterwards could leave those pointers dangling.
      s.samples32.assign(channels, std::vector<float>(maxFrames));
      s.samples64.assign(channels, std::vector<double>(maxFrames));
      for (uint32_t c = 0; c < channels; ++c) {
        s.channels32.push_back(s.samples32[c].data());
        s.channels64.push_back(s.samples64[c].data());
      }
    }
  };
  make(inputPorts, spareInputs);
  make(outputPorts, spareOutputs);
}

// Activating again first deactivates, so the rate or block size can be changed with one call. If
// the plug-in refuses, active_ stays false, though the port lists and spare buffers are already
// the new ones.
bool ClapInstance::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames) {
  if (active_) deactivate();
  // The ports are read while inactive, as the interface asks.
  inputPorts = ports(true);
  outputPorts = ports(false);
  makeSpareBuffers(maxFrames);
  if (!plugin->activate(plugin, sampleRate, minFrames, maxFrames)) return false;
  active_ = true;
  return true;
}

// Harmless when inactive. Processing is stopped first because CLAP does not allow deactivating a
// plug-in that is still processing.
void ClapInstance::deactivate() {
  if (!active_) return;
  stopProcessing();
  plugin->deactivate(plugin);
  active_ = false;
}

// Returns true at once if already processing, so the plug-in does not get start_processing twice
// in a row. It does not test active_: the caller must have activated first.
bool ClapInstance::startProcessing() {
  if (processing_) return true;
  Host::AudioThread audio(host);
  if (!plugin->start_processing(plugin)) return false;
  processing_ = true;
  return true;
}

void ClapInstance::stopProcessing() {
  if (!processing_) return;
  Host::AudioThread audio(host);
  plugin->stop_processing(plugin);
  processing_ = false;
}

void ClapInstance::reset() {
  Host::AudioThread audio(host);
  plugin->reset(plugin);
}

// Makes no check of its own: the caller must have started processing, and the frame count must lie
// within the range given to activate.
clap_process_status ClapInstance::process(const clap_process_t& data) {
  Host::AudioThread audio(host);
  return plugin->process(plugin, &data);
}

uint32_t ClapInstance::paramCount() { return params && params->count ? params->count(plugin) : 0; }

// info is written only after get_info succeeds, so on false it keeps what it held. The raw struct
// is zeroed first, so fields the plug-in skips read as 0 or empty.
bool ClapInstance::paramInfo(uint32_t index, ParamInfo& info) {
  if (!params || !params->get_info) return false;
  clap_param_info_t raw;
  std::memset(&raw, 0, sizeof raw);
  if (!params->get_info(plugin, index, &raw)) return false;
  info.id = raw.id;
  info.flags = raw.flags;
  info.cookie = raw.cookie;
  info.name = fieldText(raw.name, sizeof raw.name);
  info.module = fieldText(raw.module, sizeof raw.module);
  info.min = raw.min_value;
  info.max = raw.max_value;
  info.defaultValue = raw.default_value;
  return true;
}

bool ClapInstance::paramValue(clap_id id, double& value) {
  return params && params->get_value && params->get_value(plugin, id, &value);
}

// text changes only on success. The text is held to 256 bytes, terminator included.
bool ClapInstance::valueText(clap_id id, double value, std::string& text) {
  if (!params || !params->value_to_text) return false;
  char buffer[256];
  std::memset(buffer, 0, sizeof buffer);
  if (!params->value_to_text(plugin, id, value, buffer, sizeof buffer)) return false;
  text = fieldText(buffer, sizeof buffer);
  return true;
}

bool ClapInstance::textValue(clap_id id, const std::string& text, double& value) {
  return params && params->text_to_value && params->text_to_value(plugin, id, text.c_str(), &value);
}

void ClapInstance::flush(const InputEvents& in, OutputEvents& out) {
  if (!params || !params->flush) return;
  // CLAP wants flush on the audio thread while active and on the main thread otherwise, so the
  // mark is set for the active case alone.
  if (active_) {
    Host::AudioThread audio(host);
    params->flush(plugin, in.list(), out.list());
  } else {
    params->flush(plugin, in.list(), out.list());
  }
}

// bytes is replaced only when everything has succeeded; on any failure it keeps its old content.
bool ClapInstance::saveState(std::vector<uint8_t>& bytes, std::string& error) {
  if (!state || !state->save) {
    error = "the plug-in has no state extension";
    return false;
  }
  StateStream stream;
  const bool saved = state->save(plugin, stream.output());
  // Tested before the save's own result, so that a problem the stream noticed is reported even if
  // save returned true, and in place of the vaguer "returned false".
  if (!stream.sizeProblem().empty()) {
    error = "the plug-in gives no state: " + stream.sizeProblem();
    return false;
  }
  if (!saved) {
    error = "the plug-in gives no state: its state save returned false";
    return false;
  }
  bytes = std::move(stream.bytes);
  return true;
}

bool ClapInstance::loadState(StateStream& stream) {
  return state && state->load && state->load(plugin, stream.input());
}

// A plug-in without the extension counts as having no latency.
uint32_t ClapInstance::latencySamples() {
  return latency && latency->get ? latency->get(plugin) : 0;
}

bool ClapInstance::tailSamples(uint32_t& frames) {
  if (!tail || !tail->get) return false;
  Host::AudioThread audio(host);
  frames = tail->get(plugin);
  return true;
}

// data points into this object's buffer lists and to the lists of in and out, so those must
// outlive the process call. frames must not exceed the maxFrames of the last activate, which sized
// the spare buffers.
template <typename Sample>
ProcessCall<Sample>::ProcessCall(ClapInstance& instance, Sample** inputs, Sample** outputs,
                                 uint32_t frames, const InputEvents& in, OutputEvents& out) {
  auto fill = [](const std::vector<PortInfo>& ports, std::vector<SpareBuffers>& spare,
                 Sample** given, std::vector<clap_audio_buffer_t>& buffers) {
    const int main = ClapInstance::mainPort(ports);
    for (size_t i = 0; i < ports.size(); ++i) {
      clap_audio_buffer_t b{};
      Sample** channels = given;
      if (static_cast<int>(i) != main) {
        // The choice is made at compile time because channels must have the type Sample**; the
        // branch for the other type would not compile.
        if constexpr (sizeof(Sample) == sizeof(float))
          channels = spare[i].channels32.data();
        else
          channels = spare[i].channels64.data();
      }
      // The same bound as in makeSpareBuffers, so the count matches the spare pointers there. For
      // the main port, the caller's array must hold this many pointers.
      b.channel_count = std::min(ports[i].channels, kMostChannels);
      if constexpr (sizeof(Sample) == sizeof(float))
        b.data32 = channels;
      else
        b.data64 = channels;
      buffers.push_back(b);
    }
  };
  fill(instance.inputPorts, instance.spareInputs, inputs, inputBuffers);
  fill(instance.outputPorts, instance.spareOutputs, outputs, outputBuffers);
  // In CLAP, -1 says that no steady clock is available, and a null transport that the host runs
  // freely.
  data.steady_time = -1;
  data.frames_count = frames;
  data.transport = nullptr;
  // Taken only once both lists are full, since a later push_back could move their storage.
  data.audio_inputs = inputBuffers.empty() ? nullptr : inputBuffers.data();
  data.audio_outputs = outputBuffers.empty() ? nullptr : outputBuffers.data();
  data.audio_inputs_count = static_cast<uint32_t>(inputBuffers.size());
  data.audio_outputs_count = static_cast<uint32_t>(outputBuffers.size());
  data.in_events = in.list();
  data.out_events = out.list();
}

// The constructor is defined in this source file, so the two sample types are instantiated here
// for other sources to link against.
template struct ProcessCall<float>;
template struct ProcessCall<double>;

}  // namespace tarnwick::host::clap
