#pragma once
// One instance as a CLAP host sees it: the plug-in record and its audio
// ports, params, state and latency extensions over one core::Effect.
//
// Threads. The host's main thread makes, activates and destroys the
// instance, reads values and texts and saves and loads the state; its audio
// thread processes, flushes while active and resets. A state loaded on the
// main thread reaches processing whole, at a block's start (core::Effect
// sees to that), and the main thread reads it back at once. Host functions
// are called only on the threads the interface allows: the params
// extension's rescan and request_flush on the main thread, from a state
// load.
//
// Activation, deactivation and a new rate reset nothing: the processor
// carries on, as in the VST 2.4 plug-in. Only the host's reset() returns it
// to the state at construction, with the noise states drawn then.

#include <cstdint>

#include "clap/events.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/params.h"
#include "clap/host.h"
#include "clap/plugin.h"
#include "clap/process.h"
#include "clap/stream.h"
#include "core/effect.h"
#include "parameter_events.h"

namespace tarnwick::clap {

class Plugin {
 public:
  // Makes the effect, which draws its noise states now.
  explicit Plugin(const clap_host_t* host);
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const clap_plugin_t* record() const { return &record_; }
  static Plugin& of(const clap_plugin_t* record) {
    return *static_cast<Plugin*>(record->plugin_data);
  }

  bool init();
  bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
  void deactivate();
  void reset();
  clap_process_status process(const clap_process_t& process);
  const void* extension(const char* id) const;

  static uint32_t portCount(bool isInput);
  static bool portInfo(uint32_t index, bool isInput, clap_audio_port_info_t& info);

  static uint32_t parameterCount();
  static bool parameterInfo(uint32_t index, clap_param_info_t& info);
  bool parameterValue(clap_id id, double& value) const;
  static bool valueToText(clap_id id, double value, char* text, uint32_t capacity);
  static bool textToValue(clap_id id, const char* text, double& value);
  void flush(const clap_input_events_t* events);

  bool save(const clap_ostream_t* stream) const;
  bool load(const clap_istream_t* stream);

 private:
  clap_plugin_t record_;
  const clap_host_t* host_;
  const clap_host_params_t* hostParams_ = nullptr;
  core::Effect effect_;
  bool active_ = false;  // the main thread's alone
};

}  // namespace tarnwick::clap
