#pragma once
// One instance of a CLAP plug-in as hosts make it: created by the factory
// with our clap_host, initialised, its extensions looked up; then activated
// at a rate and block range, processing started and stopped, deactivated,
// and destroyed. The calls a plug-in takes only on its audio thread are
// made inside Host::AudioThread, so thread-check answers as it should.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clap/ext/audio-ports.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/plugin.h"
#include "host/clap/host_objects.h"
#include "host/clap/module.h"

namespace tarnwick::host::clap {

// The version the tool gives plug-ins as the host's.
extern const char* const kHostVersion;

struct PortInfo {
  clap_id id = 0;
  std::string name;
  uint32_t flags = 0;
  uint32_t channels = 0;
  std::string type;  // "stereo", "mono", another or empty
  clap_id inPlacePair = CLAP_INVALID_ID;
};

struct ParamInfo {
  clap_id id = 0;
  uint32_t flags = 0;
  void* cookie = nullptr;
  std::string name, module;
  double min = 0, max = 0, defaultValue = 0;
};

// Silent buffers for an audio port that is not a main one.
struct SpareBuffers {
  std::vector<std::vector<float>> samples32;
  std::vector<std::vector<double>> samples64;
  std::vector<float*> channels32;
  std::vector<double*> channels64;
};

class ClapInstance {
 public:
  // Makes an instance of the plug-in pluginId and initialises it. Null, with
  // the reason naming the file, if the factory makes none or it fails to
  // initialise.
  static std::unique_ptr<ClapInstance> create(ClapModule& module, const std::string& pluginId,
                                              std::string& error);
  // The same in two steps, for an instance that lives elsewhere; whatever
  // was made is torn down by the destructor.
  ClapInstance() : host(kHostVersion) {}
  bool open(ClapModule& module, const std::string& pluginId, std::string& error);
  ~ClapInstance();
  ClapInstance(const ClapInstance&) = delete;
  ClapInstance& operator=(const ClapInstance&) = delete;

  Host host;
  const clap_plugin_t* plugin = nullptr;
  // The plug-in's extensions, null where it has none.
  const clap_plugin_audio_ports_t* audioPorts = nullptr;
  const clap_plugin_params_t* params = nullptr;
  const clap_plugin_state_t* state = nullptr;
  const clap_plugin_latency_t* latency = nullptr;
  const clap_plugin_tail_t* tail = nullptr;

  std::vector<PortInfo> ports(bool input);
  // Index of the main port in ports(input), -1 if there is none.
  static int mainPort(const std::vector<PortInfo>& ports);

  // activate (which also makes the buffers of the ports that are not main),
  // start_processing, and back. Each false if the plug-in refuses.
  bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
  void deactivate();
  bool startProcessing();
  void stopProcessing();
  void reset();
  bool active() const { return active_; }
  bool processing() const { return processing_; }
  clap_process_status process(const clap_process_t& data);

  uint32_t paramCount();
  bool paramInfo(uint32_t index, ParamInfo& info);
  bool paramValue(clap_id id, double& value);
  bool valueText(clap_id id, double value, std::string& text);
  bool textValue(clap_id id, const std::string& text, double& value);
  // params.flush on the calling thread: the audio thread while active.
  void flush(const InputEvents& in, OutputEvents& out);

  // The plug-in's state; false, with the reason, if it gives none.
  bool saveState(std::vector<uint8_t>& bytes, std::string& error);
  bool loadState(StateStream& stream);
  uint32_t latencySamples();
  // The tail extension's answer, as an audio-thread call; false where the
  // plug-in has none.
  bool tailSamples(uint32_t& frames);

  // The ports as found at activation, and silent buffers for those that are
  // not main ones.
  std::vector<PortInfo> inputPorts, outputPorts;
  std::vector<SpareBuffers> spareInputs, spareOutputs;

 private:
  void makeSpareBuffers(uint32_t maxFrames);
  bool initialised_ = false;
  bool active_ = false, processing_ = false;
};

// One process call's data over the instance's audio ports as found at
// activation: the main ports (see mainPort) get the buffers given, any other
// port silent buffers of the instance's own. A check may spoil any of it
// before making the call.
template <typename Sample>
struct ProcessCall {
  ProcessCall(ClapInstance& instance, Sample** inputs, Sample** outputs, uint32_t frames,
              const InputEvents& in, OutputEvents& out);
  ProcessCall(const ProcessCall&) = delete;
  ProcessCall& operator=(const ProcessCall&) = delete;

  std::vector<clap_audio_buffer_t> inputBuffers, outputBuffers;
  clap_process_t data{};
};

}  // namespace tarnwick::host::clap
