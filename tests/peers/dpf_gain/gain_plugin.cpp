// A plain stereo gain from another maker, built with the DPF framework: the
// third-party plug-in the VST3 host is tried against beside our own. One
// parameter, "Gain", a linear factor from 0 to 2, unity by default (so the
// interface's normalised default is 0.5).

#include "DistrhoPlugin.hpp"

START_NAMESPACE_DISTRHO

namespace {

constexpr float kUnity = 1.0f;

class PeerGain : public Plugin {
 public:
  PeerGain() : Plugin(1, 0, 0) {}

 protected:
  const char* getLabel() const override { return "peer_gain"; }
  const char* getMaker() const override { return "peer"; }
  const char* getLicense() const override { return "ISC"; }
  uint32_t getVersion() const override { return d_version(1, 0, 0); }
  int64_t getUniqueId() const override { return d_cconst('p', 'G', 'a', 'n'); }

  void initParameter(uint32_t, Parameter& parameter) override {
    parameter.hints = kParameterIsAutomatable;
    parameter.name = "Gain";
    parameter.symbol = "gain";
    parameter.ranges.min = 0.0f;
    parameter.ranges.max = 2.0f;
    parameter.ranges.def = kUnity;
  }

  float getParameterValue(uint32_t) const override { return gain_; }
  void setParameterValue(uint32_t, float value) override { gain_ = value; }

  void run(const float** inputs, float** outputs, uint32_t frames) override {
    for (uint32_t c = 0; c < 2; ++c) {
      for (uint32_t i = 0; i < frames; ++i) outputs[c][i] = inputs[c][i] * gain_;
    }
  }

 private:
  float gain_ = kUnity;
};

}  // namespace

Plugin* createPlugin() { return new PeerGain(); }

END_NAMESPACE_DISTRHO
