#pragma once
// A VST3 plug-in as a Plugin: its module, the audio effect class the factory
// offers and one instance of it. A parameter's index is its place in the
// controller's list; changes travel as queue points at their offsets inside
// the call, and values set before processing as points at its first frame.

#include <memory>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "host/vst3/host_objects.h"
#include "host/vst3/instance.h"
#include "host/vst3/module.h"

namespace tarnwick::host::vst3 {

// Who the class says it is; the factory's vendor where the class names none.
PluginIdentity identityOf(const Vst3Module& module, const ClassInfo& effectClass);

class Vst3Plugin : public Plugin {
 public:
  // Loads the module and makes an instance of its audio effect class; null,
  // with the reason, on failure.
  // loaded is the module at path when it is already loaded, else empty.
  static std::unique_ptr<Vst3Plugin> open(const std::string& path, ModuleHandle loaded,
                                          std::string& error);
  ~Vst3Plugin() override;

  PluginFormat format() const override { return PluginFormat::Vst3; }
  std::string persistentId() const override { return classIdText(class_.id); }
  PluginIdentity identity() override { return identityOf(*module_, class_); }
  Vst3Module& module() { return *module_; }
  Vst3Instance& instance() { return *instance_; }
  const ClassInfo& classInfo() const { return class_; }
  // The parameter's info from the controller (the first kMaxListedParameters
  // are read; empty beyond them).
  const ParameterInfo& parameter(int32_t index) const;
  // The identifier a preset file of this plug-in carries: the class ID's
  // first word (our own effect's: its VST 2.4 identifier).
  int32_t presetId() const;

  int32_t inputCount() override { return instance_->mainBusChannels(V3_INPUT); }
  int32_t outputCount() override { return instance_->mainBusChannels(V3_OUTPUT); }
  bool offersDoublePrecision() override;
  int32_t parameterCount() override { return announcedParameters_; }
  std::string parameterName(int32_t index) override { return parameter(index).title; }
  std::string parameterLabel(int32_t index) override { return parameter(index).units; }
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
  void stop() override { instance_->stop(); }
  PluginTail tail() override;
  // The audio processor's get_latency_samples.
  int32_t latency() override;
  void process(float** inputs, float** outputs, int32_t frames,
               const std::vector<ParameterChange>& changes) override;
  void process(double** inputs, double** outputs, int32_t frames,
               const std::vector<ParameterChange>& changes) override;
  bool processingFailed(std::string& answer) override;
  bool loadPreset(const std::string& path, std::string& error, std::string& note,
                  std::vector<std::string>& warnings) override;
  bool presetBytes(std::vector<uint8_t>& bytes, std::string& error) override;

 private:
  Vst3Plugin() = default;
  template <typename Sample>
  void processCall(Sample** inputs, Sample** outputs, int32_t frames,
                   const std::vector<ParameterChange>& changes);

  std::shared_ptr<Vst3Module> module_;  // shared with the other instances of its file
  ClassInfo class_;
  std::unique_ptr<Vst3Instance> instance_;
  std::vector<ParameterInfo> parameters_;
  int32_t announcedParameters_ = 0;
  // The first answer of a process call that was not V3_OK, once there is one.
  bool failed_ = false;
  v3_result failure_ = V3_OK;
  int32_t processMode_ = V3_REALTIME;
  // Values set before processing, sent with the first call.
  std::vector<ParameterChange> pending_;
  ParameterChanges changes_;
  // Room for what the plug-in hands back in each call (taken and dropped:
  // the tool follows no output parameters).
  ParameterChanges received_;
};

}  // namespace tarnwick::host::vst3
