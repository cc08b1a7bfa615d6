/*
 * Presents an LV2 plug-in through the host's Plugin interface, translating settings from 0 to 1
 * into port values. open finds the plug-in, lists its control inputs and reads their starting
 * values; prepare then replaces the instance, start activates it and process runs it. values_
 * holds the parameters across these replacements, and setParameter writes both it and the live
 * port so that the two agree.
 */
#include "host/lv2/plugin.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarnwick::host::lv2 {

namespace {

constexpr double kFirstRate = 44100;
constexpr int32_t kFirstMaxFrames = 4096;

bool hasRange(const PortFacts& port) {
  // A maximum above the minimum also keeps normalisedValue from dividing by zero.
  return std::isfinite(port.minimum) && std::isfinite(port.maximum) && port.maximum > port.minimum;
}

}  // namespace

float portValue(const PortFacts& port, double normalised) {
  if (!hasRange(port)) return static_cast<float>(normalised);
  const double low = port.minimum, high = port.maximum;
  if (port.toggled) return static_cast<float>(normalised >= 0.5 ? high : low);
  double value = low + normalised * (high - low);
  if (port.integer || port.enumeration) value = std::round(value);
  // Clamping follows rounding because rounding can leave the range: with a range of 0 to 3.5, a
  // setting of 1 rounds to 4 and comes back to 3.5.
  return static_cast<float>(std::clamp(value, low, high));
}

double normalisedValue(const PortFacts& port, float value) {
  if (!hasRange(port)) return value;
  // Rounded ports do not give the original setting back: over 0 to 10, an integer port turns 0.26
  // into 3, which reads as 0.3. The clamp covers a default that lies outside the range.
  return std::clamp((double(value) - port.minimum) / (double(port.maximum) - port.minimum), 0.0,
                    1.0);
}

std::unique_ptr<Lv2Plugin> Lv2Plugin::open(const std::string& uriOrBundle, std::string& error) {
  std::unique_ptr<Lv2Plugin> plugin(new Lv2Plugin);
  plugin->world_ = Lv2World::find(uriOrBundle, error);
  if (!plugin->world_) return nullptr;
  for (const PortFacts& port : plugin->facts().ports) {
    if (port.kind != PortKind::Control || !port.input) continue;
    plugin->controlInputs_.push_back(port.index);
  }
  // values_ is still empty, so this first instance keeps its ports' starting values, which are
  // read below.
  if (!plugin->makeInstance(kFirstRate, kFirstMaxFrames, error)) {
    error = uriOrBundle + ": " + error;
    return nullptr;
  }
  for (uint32_t port : plugin->controlInputs_)
    plugin->values_.push_back(plugin->instance_->control(port));
  return plugin;
}

// The instance goes before the world that holds its plug-in's data.
Lv2Plugin::~Lv2Plugin() { instance_.reset(); }

bool Lv2Plugin::makeInstance(double sampleRate, int32_t maxFrames, std::string& error) {
  // The old instance goes before the generator is reset, so that nothing its teardown draws
  // reaches the new one. If create then fails, instance_ stays null, and methods that reach
  // through it must wait for a makeInstance that succeeds.
  instance_.reset();
  // What a plug-in draws from the C library's generator as it is made must
  // not depend on what ran before.
  std::srand(1);
  instance_ = Lv2Instance::create(*world_, sampleRate, maxFrames, error);
  if (!instance_) return false;
  // A new instance starts at its defaults; this puts back what was set before.
  for (size_t i = 0; i < values_.size(); ++i) instance_->control(controlInputs_[i]) = values_[i];
  inputs_.assign(instance_->audioInputs().size(), nullptr);
  outputs_.assign(instance_->audioOutputs().size(), nullptr);
  return true;
}

double Lv2Plugin::parameterValue(int32_t index) {
  return normalisedValue(parameterPort(index), portValueOf(index));
}

void Lv2Plugin::setParameter(int32_t index, double value) {
  const float v = portValue(parameterPort(index), value);
  values_[static_cast<size_t>(index)] = v;
  instance_->control(controlInputs_[static_cast<size_t>(index)]) = v;
}

bool Lv2Plugin::prepare(double sampleRate, int32_t maxFrames, bool doublePrecision, bool,
                        std::string& error) {
  // Refused before makeInstance, so the present instance and its settings remain.
  if (doublePrecision) {
    error = "an LV2 plug-in has no 64-bit processing (LV2 audio ports are 32-bit)";
    return false;
  }
  return makeInstance(sampleRate, maxFrames, error);
}

bool Lv2Plugin::start(std::string&) {
  instance_->activate();
  return true;
}

void Lv2Plugin::apply(const ParameterChange& change) { setParameter(change.index, change.value); }

void Lv2Plugin::process(float** inputs, float** outputs, int32_t frames,
                        const std::vector<ParameterChange>& changes) {
  // Each change applies from its frame (one past the last frame taken as the
  // last); one out of order applies where the run has got to.
  auto frameOf = [&](const ParameterChange& c) {
    // The inner max keeps the upper bound from falling below 0 when there are no frames, which
    // std::clamp does not allow.
    return std::clamp(c.offset, 0, std::max(0, frames - 1));
  };
  int32_t done = 0;
  size_t next = 0;
  // With 512 frames and changes at 0 and 200, the first applies at once, frames 0 to 199 run, the
  // second applies and frames 200 to 511 run. With no frames nothing runs, but the loop after this
  // one still applies the changes.
  while (done < frames) {
    while (next < changes.size() && frameOf(changes[next]) <= done) apply(changes[next++]);
    // Changes due by done are already applied, so end lies beyond done and each run has at least
    // one frame.
    const int32_t end = next < changes.size() ? frameOf(changes[next]) : frames;
    for (size_t c = 0; c < inputs_.size(); ++c) inputs_[c] = inputs[c] + done;
    for (size_t c = 0; c < outputs_.size(); ++c) outputs_[c] = outputs[c] + done;
    instance_->run(inputs_.data(), outputs_.data(), static_cast<uint32_t>(end - done));
    done = end;
  }
  while (next < changes.size()) apply(changes[next++]);
}

// Never called: prepare refuses 64-bit processing.
void Lv2Plugin::process(double**, double** outputs, int32_t frames,
                        const std::vector<ParameterChange>&) {
  for (size_t c = 0; c < outputs_.size(); ++c) std::fill(outputs[c], outputs[c] + frames, 0.0);
}

bool Lv2Plugin::keepsPresets(std::string& error) {
  // loadPreset and presetBytes fail through this method too, so all three give the same reason.
  error =
      "an LV2 plug-in keeps no FXP presets (--preset and --save-preset are for VST 2.4 and VST3); "
      "set its "
      "control ports with --set";
  return false;
}

bool Lv2Plugin::loadPreset(const std::string&, std::string& error, std::string&,
                           std::vector<std::string>&) {
  return keepsPresets(error);
}

bool Lv2Plugin::presetBytes(std::vector<uint8_t>&, std::string& error) {
  return keepsPresets(error);
}

}  // namespace tarnwick::host::lv2

namespace tarnwick::host::lv2 {

int32_t Lv2Plugin::latency() {
  for (const PortFacts& port : facts().ports)
    if (port.reportsLatency && port.output && port.kind == PortKind::Control) {
      const float frames = instance_->control(port.index);
      // The bounds keep the cast within int32_t. NAN fails both comparisons and gives 0, as does a
      // value below 1; a fraction is cut off, so 64.7 gives 64.
      return frames >= 1 && frames < 2147483520.0f ? static_cast<int32_t>(frames) : 0;
    }
  return 0;
}

}  // namespace tarnwick::host::lv2
