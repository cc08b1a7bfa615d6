#pragma once
// An LV2 plug-in as a Plugin: the plug-in lilv found and one instance of it.
// Its parameters are its control input ports, indexed by their place among
// them; a value from 0 to 1 stands for the port's range, lowest to highest.
// LV2 fixes the rate when an instance is made, so prepare makes the instance
// that processes. Control ports carry no timing: a change inside a call splits
// the run there. Audio is 32-bit only, and LV2 keeps no FXP presets.

#include <memory>
#include <string>
#include <vector>

#include "host/lv2/instance.h"
#include "host/lv2/world.h"
#include "host/plugin.h"

namespace tarnwick::host::lv2 {

// A port's value for a setting from 0 to 1, over its range (rounded for
// integer, enumerated and toggled ports), and back. A port whose data gives
// no usable range takes the setting as its value.
float portValue(const PortFacts& port, double normalised);
double normalisedValue(const PortFacts& port, float value);

// Who the plug-in's data says it is: its name, author and version.
inline PluginIdentity identityOf(const PluginFacts& f) { return {f.name, f.author, f.version}; }

class Lv2Plugin : public Plugin {
 public:
  // Finds the plug-in and makes a first instance, at 44100 Hz, so that one
  // that cannot be made is refused at once; null, with the reason, on failure.
  static std::unique_ptr<Lv2Plugin> open(const std::string& uriOrBundle, std::string& error);
  ~Lv2Plugin() override;

  PluginFormat format() const override { return PluginFormat::Lv2; }
  std::string persistentId() const override { return facts().uri; }
  PluginIdentity identity() override { return identityOf(facts()); }
  const PluginFacts& facts() const { return world_->facts(); }
  // The control input port behind a parameter.
  const PortFacts& parameterPort(int32_t index) const {
    return facts().ports[controlInputs_[static_cast<size_t>(index)]];
  }
  float portValueOf(int32_t index) const { return values_[static_cast<size_t>(index)]; }

  int32_t inputCount() override { return static_cast<int32_t>(instance_->audioInputs().size()); }
  int32_t outputCount() override { return static_cast<int32_t>(instance_->audioOutputs().size()); }
  bool offersDoublePrecision() override { return false; }
  int32_t parameterCount() override { return static_cast<int32_t>(controlInputs_.size()); }
  std::string parameterName(int32_t index) override { return parameterPort(index).name; }
  std::string parameterSymbol(int32_t index) override { return parameterPort(index).symbol; }
  std::string parameterLabel(int32_t index) override { return parameterPort(index).unitSymbol; }
  double parameterValue(int32_t index) override;
  // LV2 control ports carry numbers, no texts.
  bool parameterDisplay(int32_t, std::string&) override { return false; }
  void setParameter(int32_t index, double value) override;
  bool prepare(double sampleRate, int32_t maxFrames, bool doublePrecision, bool offline,
               std::string& error) override;
  bool start(std::string& error) override;
  void stop() override { instance_->deactivate(); }
  // The control output that reports latency, as the last run left it.
  int32_t latency() override;
  void process(float** inputs, float** outputs, int32_t frames,
               const std::vector<ParameterChange>& changes) override;
  void process(double** inputs, double** outputs, int32_t frames,
               const std::vector<ParameterChange>& changes) override;
  bool keepsPresets(std::string& error) override;
  bool loadPreset(const std::string& path, std::string& error, std::string& note,
                  std::vector<std::string>& warnings) override;
  bool presetBytes(std::vector<uint8_t>& bytes, std::string& error) override;

 private:
  Lv2Plugin() = default;
  bool makeInstance(double sampleRate, int32_t maxFrames, std::string& error);
  void apply(const ParameterChange& change);

  std::unique_ptr<Lv2World> world_;
  std::unique_ptr<Lv2Instance> instance_;
  std::vector<uint32_t> controlInputs_;  // port indices, in port order
  std::vector<float> values_;            // the control inputs' values, which outlive an instance
  std::vector<const float*> inputs_;     // a run's audio buffers, offset into the call's
  std::vector<float*> outputs_;
};

}  // namespace tarnwick::host::lv2
