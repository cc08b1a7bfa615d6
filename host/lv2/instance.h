#pragma once
// One instance of an LV2 plug-in as a host makes it: at a sample rate, which
// LV2 fixes for the instance's life, with the features a host offers (URID
// map and unmap, options giving the block lengths and the rate, a bounded
// block length, a log), every port connected (control inputs to values the
// host holds, starting at their defaults; control outputs, CV and atom ports
// to buffers of their own) and the audio ports connected afresh for each run.

#include <lilv/lilv.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/lv2/world.h"

namespace tarnwick::host::lv2 {

class Lv2Instance {
 public:
  // Null, with the reason, if the plug-in needs a feature the host lacks or
  // its instantiate call fails.
  static std::unique_ptr<Lv2Instance> create(Lv2World& world, double sampleRate, int32_t maxFrames,
                                             std::string& error);
  ~Lv2Instance();
  Lv2Instance(const Lv2Instance&) = delete;
  Lv2Instance& operator=(const Lv2Instance&) = delete;

  double sampleRate() const { return sampleRate_; }
  int32_t maxFrames() const { return maxFrames_; }
  // The audio ports' indices, inputs and outputs, in port order.
  const std::vector<uint32_t>& audioInputs() const { return audioInputs_; }
  const std::vector<uint32_t>& audioOutputs() const { return audioOutputs_; }
  // The value a control port holds (inputs: what the plug-in reads next run).
  float& control(uint32_t port) { return controls_[port]; }

  void activate();
  void deactivate();
  bool active() const { return active_; }
  // One run over frames (1 to maxFrames()): one buffer per audio input and
  // per audio output, in port order. Atom inputs are empty sequences and
  // atom outputs have their whole room again. Allocates nothing.
  void run(const float* const* inputs, float* const* outputs, uint32_t frames);

 private:
  Lv2Instance() = default;

  LilvInstance* instance_ = nullptr;
  double sampleRate_ = 0;
  int32_t maxFrames_ = 0;
  bool active_ = false;
  std::vector<uint32_t> audioInputs_, audioOutputs_;
  std::vector<float> controls_;  // one per port; only control ports' are used
  struct AtomBuffer {
    uint32_t port;
    bool input;
    std::vector<uint64_t> storage;  // 8-byte aligned, as atoms are
  };
  std::vector<AtomBuffer> atoms_;
  std::vector<std::vector<float>> cv_;
  // What the features point at, kept for the instance's life.
  int32_t minBlock_ = 1, maxBlock_ = 0;
  float rate_ = 0;
  LV2_Options_Option options_[5] = {};
  LV2_Log_Log log_ = {};
  LV2_Feature mapFeature_, unmapFeature_, optionsFeature_, boundedFeature_, logFeature_;
  const LV2_Feature* features_[6] = {};
  uint32_t sequenceType_ = 0, chunkType_ = 0;
};

}  // namespace tarnwick::host::lv2
