#pragma once
// A VST 2.4 plug-in as a Plugin: its module and one instance. Parameter
// changes inside a call are made between pieces of the call split at their
// frames, the only way the interface has to place them.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/four_char_code.h"
#include "host/plugin.h"
#include "host/vst2/instance.h"
#include "host/vst2/module.h"

namespace tarnwick::host::vst2 {

// Who the instance says it is: effect name, vendor and vendor version.
PluginIdentity identityOf(Vst2Instance& instance);

class Vst2Plugin : public Plugin {
 public:
  explicit Vst2Plugin(LoadedPlugin loaded) : loaded_(std::move(loaded)) {}
  PluginFormat format() const override { return PluginFormat::Vst2; }
  std::string persistentId() const override {
    return fourCharText(loaded_.instance->effect()->uniqueID);
  }
  PluginIdentity identity() override { return identityOf(instance()); }
  Vst2Module& module() { return *loaded_.module; }
  Vst2Instance& instance() { return *loaded_.instance; }

  int32_t inputCount() override { return instance().numInputs(); }
  int32_t outputCount() override { return instance().numOutputs(); }
  bool offersDoublePrecision() override { return instance().canDoubleReplacing(); }
  int32_t parameterCount() override { return instance().numParams(); }
  std::string parameterName(int32_t index) override { return instance().parameterName(index).text; }
  std::string parameterLabel(int32_t index) override {
    return instance().parameterLabel(index).text;
  }
  double parameterValue(int32_t index) override { return instance().getParameter(index); }
  bool parameterDisplay(int32_t index, std::string& text) override {
    text = instance().parameterDisplay(index).text;
    return true;
  }
  void setParameter(int32_t index, double value) override;
  bool prepare(double sampleRate, int32_t maxFrames, bool doublePrecision, bool offline,
               std::string& error) override;
  bool start(std::string& error) override;
  void stop() override { instance().suspend(); }
  // effGetTailSize: 0 is no answer and 1 "no tail" (vst2/aeffect.h); an
  // answer below 0 is none either.
  PluginTail tail() override;
  // The record's initialDelay, which a plug-in sets before it is resumed; a
  // negative one is none.
  int32_t latency() override { return std::max(instance().effect()->initialDelay, 0); }
  void process(float** inputs, float** outputs, int32_t frames,
               const std::vector<ParameterChange>& changes) override;
  void process(double** inputs, double** outputs, int32_t frames,
               const std::vector<ParameterChange>& changes) override;
  bool loadPreset(const std::string& path, std::string& error, std::string& note,
                  std::vector<std::string>& warnings) override;
  bool presetBytes(std::vector<uint8_t>& bytes, std::string& error) override;

 private:
  template <typename Sample>
  void processInPieces(Sample** inputs, Sample** outputs, int32_t frames,
                       const std::vector<ParameterChange>& changes);
  LoadedPlugin loaded_;
};

}  // namespace tarnwick::host::vst2
