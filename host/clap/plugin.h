#pragma once
// A CLAP plug-in as a Plugin: its file, the first plug-in its factory lists
// and one instance of it. A parameter's index is its place in the params
// list and its value 0 to 1 spans the parameter's range; changes travel as
// parameter value events at their frames inside the call, and values set
// before processing as events at its first frame.

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "host/clap/host_objects.h"
#include "host/clap/instance.h"
#include "host/clap/module.h"
#include "host/plugin.h"

namespace tarnwick::host::clap {

// The identifier a preset file of the CLAP plug-in id carries: our own
// effect's VST 2.4 identifier for our own, so that presets move between the
// formats; for any other the 32-bit FNV-1a hash of the ID.
int32_t presetIdOf(const std::string& id);

// Who the descriptor says the plug-in is.
inline PluginIdentity identityOf(const Descriptor& d) { return {d.name, d.vendor, d.version}; }

class ClapPlugin : public Plugin {
 public:
  // Loads the file and makes an instance of the first plug-in it lists,
  // with the C library's generator reset just before; null, with the
  // reason, on failure.
  // loaded is the module at path when it is already loaded, else empty.
  static std::unique_ptr<ClapPlugin> open(const std::string& path, ModuleHandle loaded,
                                          std::string& error);
  ~ClapPlugin() override;

  PluginFormat format() const override { return PluginFormat::Clap; }
  std::string persistentId() const override { return descriptor_.id; }
  PluginIdentity identity() override { return identityOf(descriptor_); }
  ClapModule& module() { return *module_; }
  ClapInstance& instance() { return *instance_; }
  const Descriptor& descriptor() const { return descriptor_; }
  // The parameter's info as the plug-in gave it (the first
  // kMaxListedParameters are read; empty beyond them).
  const ParamInfo& parameter(int32_t index) const;
  int32_t presetId() const { return presetIdOf(descriptor_.id); }

  int32_t inputCount() override { return mainChannels(instance_->inputPorts); }
  int32_t outputCount() override { return mainChannels(instance_->outputPorts); }
  // The main ports both take 64-bit buffers.
  bool offersDoublePrecision() override;
  // As announced (held to 2^31 - 1).
  int32_t parameterCount() override { return announcedParameters_; }
  std::string parameterName(int32_t index) override { return parameter(index).name; }
  double parameterValue(int32_t index) override;
  bool parameterDisplay(int32_t index, std::string& text) override;
  bool parameterId(int32_t index, uint32_t& id) override {
    id = parameter(index).id;
    return true;
  }
  void setParameter(int32_t index, double value) override;
  bool prepare(double sampleRate, int32_t maxFrames, bool doublePrecision, bool offline,
               std::string& error) override;
  bool start(std::string& error) override;
  void stop() override;
  void process(float** inputs, float** outputs, int32_t frames,
               const std::vector<ParameterChange>& changes) override;
  void process(double** inputs, double** outputs, int32_t frames,
               const std::vector<ParameterChange>& changes) override;
  bool processingFailed(std::string& answer) override;
  PluginTail tail() override;
  // The latency extension's answer; 0 for a plug-in without it.
  int32_t latency() override {
    return static_cast<int32_t>(std::min<uint32_t>(instance().latencySamples(), INT32_MAX));
  }
  bool loadPreset(const std::string& path, std::string& error, std::string& note,
                  std::vector<std::string>& warnings) override;
  bool presetBytes(std::vector<uint8_t>& bytes, std::string& error) override;

  // A value 0 to 1 in the parameter's range, and back.
  double plainValue(int32_t index, double normalised) const;
  double normalisedValue(int32_t index, double plain) const;

 private:
  ClapPlugin() = default;
  static int32_t mainChannels(const std::vector<PortInfo>& ports);
  template <typename Sample>
  void processCall(Sample** inputs, Sample** outputs, int32_t frames,
                   const std::vector<ParameterChange>& changes);

  std::shared_ptr<ClapModule> module_;  // shared with the other instances of its file
  Descriptor descriptor_;
  std::unique_ptr<ClapInstance> instance_;
  std::vector<ParamInfo> parameters_;
  int32_t announcedParameters_ = 0;
  // A process call has answered CLAP_PROCESS_ERROR.
  bool failed_ = false;
  // Values set before processing, sent with the first call.
  std::vector<ParameterChange> pending_;
  InputEvents events_;
  OutputEvents received_;
};

}  // namespace tarnwick::host::clap
