#pragma once
// One instance as a CLAP host sees it: the plug-in record and its audio
// ports, params, state and latency extensions over one core::Effect.
//
// Threads. The host's main thread makes, activates and destroys the
// instance, reads values and texts and saves and loads the state; its audio
// thread processes, flushes while active and resets. Values are atomics. A
// state loaded on the main thread while the instance is active is queued and
// reaches the processor only at the start of the next process or flush call,
// so the audio thread alone changes what it processes with; while inactive
// nothing processes, and a load stores the values at once. Host functions are
// called only on the threads the interface allows: the params extension's
// rescan and request_flush on the main thread, from a state load.
//
// Activation, deactivation and a new rate reset nothing: the processor
// carries on, as in the VST 2.4 plug-in. Only the host's reset() returns it
// to the state at construction, with the noise states drawn then.

#include <array>
#include <atomic>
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
  // Stores the values a load queued while active.
  void takeQueuedValues();
  // The value a parameter has for the main thread: a queued one if any.
  float currentValue(int32_t index) const;

  clap_plugin_t record_;
  const clap_host_t* host_;
  const clap_host_params_t* hostParams_ = nullptr;
  core::Effect effect_;
  // The rate of the last activation.
  std::atomic<float> sampleRate_;
  bool active_ = false;  // the main thread's alone

  // Values a load made while active, waiting for the audio thread: the
  // float's bits with kWaiting set, or 0 when none waits. A loaded value
  // lies from -0 to 1, so its bit 30 (set only in floats of magnitude 2 and
  // more, or not-a-number) is clear and free to mark it. The audio
  // thread stores the value before it clears the mark, and clears it only if
  // no newer load came meanwhile, so the main thread always reads either the
  // waiting value or the stored one, never an older one.
  static constexpr uint32_t kWaiting = 0x40000000u;
  std::array<std::atomic<uint32_t>, core::kParameterCount> queued_{};
};

}  // namespace tarnwick::clap
