/*
 * Runs one VST3 effect for the host: opening it, setting parameters, processing blocks, and
 * loading and saving presets. Opening takes a shared module, makes an instance of its first audio
 * effect class and reads the parameter list whose positions serve as indices in later calls. A
 * parameter set between blocks reaches the controller at once but waits in pending_ until the next
 * process call carries it to the processor. Preparing comes before starting, and starting before
 * processing, as the format requires; the process mode chosen in preparing is repeated with each
 * block.
 */
#include "host/vst3/plugin.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "host/ours.h"
#include "host/preset.h"
#include "host/shared_module.h"
#include "vst3/v3_additions.h"
#include "platform/decimal_text.h"

namespace tarnwick::host::vst3 {

// The class's own vendor comes first. It is empty where the factory offers only the first form of
// class description, and then the factory's vendor stands in.
PluginIdentity identityOf(const Vst3Module& module, const ClassInfo& effectClass) {
  PluginIdentity identity{effectClass.name, effectClass.vendor, effectClass.version};
  v3_factory_info factory;
  if (identity.vendor.empty() && module.factoryInfo(factory))
    identity.vendor = fieldText(factory.vendor, sizeof factory.vendor);
  return identity;
}

std::unique_ptr<Vst3Plugin> Vst3Plugin::open(const std::string& path, ModuleHandle loaded,
                                             std::string& error) {
  std::unique_ptr<Vst3Plugin> plugin(new Vst3Plugin);
  // Where path's module is shared already, loaded is dropped: that only
  // lowers the system's count of the module's loads.
  plugin->module_ = sharedModule<Vst3Module>(path, [&] {
    // With a handle given, path serves as both the user's path and the module file, so it must
    // name the file itself and not a bundle.
    return loaded ? Vst3Module::adopt(std::move(loaded), path, path, error)
                  : Vst3Module::load(path, error);
  });
  if (!plugin->module_) return nullptr;
  if (!plugin->module_->audioEffectClass(plugin->class_, error)) return nullptr;
  plugin->instance_ = Vst3Instance::create(*plugin->module_, plugin->class_.id, error);
  if (!plugin->instance_) return nullptr;
  Vst3Instance& p = *plugin->instance_;
  // The result is not needed: a plug-in that refuses stereo keeps its own arrangement, and the
  // counts read next show what it has. They must be read after this request.
  p.arrangeStereo();
  for (int32_t direction : {V3_INPUT, V3_OUTPUT}) {
    const int32_t channels = p.mainBusChannels(direction);
    if (channels > kMaxChannels) {
      error = path + ": the plug-in claims " + std::to_string(channels) + " channels on its main " +
              (direction == V3_INPUT ? "input" : "output") + " bus; the host gives at most " +
              std::to_string(kMaxChannels);
      return nullptr;
    }
  }
  // A plug-in may announce more parameters than anyone could read the info
  // of; the first are read, as for every format.
  const int32_t count = p.parameterCount();
  plugin->announcedParameters_ = count;
  const int32_t listed = std::min(count, kMaxListedParameters);
  for (int32_t i = 0; i < listed; ++i) {
    ParameterInfo info;
    // Skipping a parameter would shift those after it, and positions in parameters_ have to match
    // the controller's indices. So one gap fails the whole opening.
    if (!p.parameterInfo(i, info)) {
      error = path + ": the plug-in announces " + std::to_string(count) +
              " parameters but gives no info for parameter " + std::to_string(i);
      return nullptr;
    }
    plugin->parameters_.push_back(std::move(info));
  }
  plugin->received_.makeRoom(kOutputChangeQueues, kOutputChangePoints);
  return plugin;
}

// An index out of range gives an empty entry with id 0, static so that the reference outlives the
// call. It is no error signal: a caller that passes the id on would address parameter 0.
const ParameterInfo& Vst3Plugin::parameter(int32_t index) const {
  static const ParameterInfo none;
  return index >= 0 && static_cast<size_t>(index) < parameters_.size()
             ? parameters_[static_cast<size_t>(index)]
             : none;
}

// The instance goes before the module that holds its code.
Vst3Plugin::~Vst3Plugin() { instance_.reset(); }

int32_t Vst3Plugin::presetId() const {
  // Our own effect's state block is the same in both formats, so its presets
  // carry its VST 2.4 identifier and move between the two.
  if (isOurs(*this)) return kOurPresetId;
  // The cast keeps the bits, so a first word of 0xA130640C becomes -1590664180.
  return static_cast<int32_t>(classIdFirstWord(class_.id));
}

PluginTail Vst3Plugin::tail() {
  const uint32_t answer = v3_cpp_obj(instance_->processor)->get_tail_samples(instance_->processor);
  if (answer == V3_NO_TAIL) return {PluginTail::None, 0};
  if (answer == V3_INFINITE_TAIL) return {PluginTail::Infinite, 0};
  // Widened to 64 bits, so a tail beyond the range of int32_t stays positive. The two special
  // answers must be sorted out before this.
  return {PluginTail::Frames, static_cast<int64_t>(answer)};
}

bool Vst3Plugin::offersDoublePrecision() {
  return v3_cpp_obj(instance_->processor)
             ->can_process_sample_size(instance_->processor, V3_SAMPLE_64) == V3_OK;
}

// The value is the controller's normalised one; the processor is not asked.
double Vst3Plugin::parameterValue(int32_t index) {
  return instance_->normalised(parameter(index).id);
}

bool Vst3Plugin::parameterDisplay(int32_t index, std::string& text) {
  return instance_->valueText(parameter(index).id, parameterValue(index), text);
}

// Keeps at most one waiting change per parameter: 0.2 and then 0.7 before the next block leaves
// only 0.7, at offset 0. The controller is told here, so processCall later repeats to it only the
// block's own changes.
void Vst3Plugin::setParameter(int32_t index, double value) {
  instance_->setNormalised(parameter(index).id, value);
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [index](const ParameterChange& c) { return c.index == index; }),
                 pending_.end());
  pending_.push_back({index, 0, value});
}

bool Vst3Plugin::prepare(double sampleRate, int32_t maxFrames, bool doublePrecision, bool offline,
                         std::string& error) {
  // Asked first, so that missing 64-bit support gets its own message instead of a failed setup.
  if (doublePrecision && !offersDoublePrecision()) {
    error = "the plug-in has no 64-bit processing";
    return false;
  }
  processMode_ = offline ? V3_OFFLINE : V3_REALTIME;
  const v3_result result = instance_->setup(
      sampleRate, doublePrecision ? V3_SAMPLE_64 : V3_SAMPLE_32, maxFrames, processMode_);
  if (result != V3_OK) {
    error = "the plug-in refuses to process at " +
            platform::fixedText(sampleRate, 0) + " Hz in " +
            (doublePrecision ? "64" : "32") + "-bit: setup_processing answered " +
            resultText(result);
    return false;
  }
  return true;
}

bool Vst3Plugin::start(std::string& error) {
  const v3_result result = instance_->start();
  if (result != V3_OK) {
    error = "the plug-in will not start: set_active answered " + resultText(result);
    return false;
  }
  return true;
}

template <typename Sample>
void Vst3Plugin::processCall(Sample** inputs, Sample** outputs, int32_t frames,
                             const std::vector<ParameterChange>& changes) {
  changes_.clear();
  // One queue per parameter, its points in the order given.
  std::vector<int32_t> order;
  // Waiting values come first, at offset 0, followed by the block's own. Offsets are held inside
  // the block: with 64 frames, 100 becomes 63 and -5 becomes 0; with no frames each becomes 0.
  auto pointsOf = [&](int32_t index) {
    std::vector<ParameterChanges::Point> points;
    for (const ParameterChange& c : pending_)
      if (c.index == index) points.push_back({0, c.value});
    for (const ParameterChange& c : changes)
      if (c.index == index)
        points.push_back({std::clamp(c.offset, 0, std::max(0, frames - 1)), c.value});
    return points;
  };
  // A const view of pending_, so that both addresses in the braced list below have the same type,
  // which the loop needs to compile.
  const std::vector<ParameterChange>& pending = pending_;
  // Parameters are queued in order of first appearance: with 3 waiting and changes for 1 and 3,
  // the order is 3, 1, and the queue of 3 holds both its values.
  for (const std::vector<ParameterChange>* list : {&pending, &changes})
    for (const ParameterChange& c : *list)
      if (std::find(order.begin(), order.end(), c.index) == order.end()) order.push_back(c.index);
  for (int32_t index : order) changes_.add(parameter(index).id, pointsOf(index));
  // The values are in the queues by now, so clearing here makes each go out once.
  pending_.clear();

  received_.forgetReceived();
  ProcessCall<Sample> call(inputs, inputCount(), outputs, outputCount(), frames,
                           changes_.empty() ? nullptr : &changes_, &received_);
  // ProcessCall fills in realtime; this puts back the mode that setup was given, so that the two
  // agree offline as well.
  call.data.process_mode = processMode_;
  const v3_result result = instance_->process(call.data);
  // Only the first failure is kept, since later ones often just follow from it. Processing goes
  // on, and processingFailed reports it when asked.
  if (result != V3_OK && !failed_) {
    failed_ = true;
    failure_ = result;
  }
  // The controller follows what the processor was told, as a host's does.
  for (const ParameterChange& c : changes) instance_->setNormalised(parameter(c.index).id, c.value);
}

// The pointer type picks the sample size, so it must match the doublePrecision given to prepare.
void Vst3Plugin::process(float** inputs, float** outputs, int32_t frames,
                         const std::vector<ParameterChange>& changes) {
  processCall(inputs, outputs, frames, changes);
}

void Vst3Plugin::process(double** inputs, double** outputs, int32_t frames,
                         const std::vector<ParameterChange>& changes) {
  processCall(inputs, outputs, frames, changes);
}

bool Vst3Plugin::processingFailed(std::string& answer) {
  if (!failed_) return false;
  answer = "the plug-in's process call answered " + resultText(failure_);
  return true;
}

bool Vst3Plugin::loadPreset(const std::string& path, std::string& error, std::string& note,
                            std::vector<std::string>& warnings) {
  note.clear();
  std::vector<uint8_t> state;
  if (!readStatePreset(path, presetId(), isOurs(*this),
                       "a VST3 plug-in's preset holds its component's state", state, warnings,
                       error))
    return false;
  MemoryStream stream(state);
  const v3_result result = instance_->setState(stream);
  // After a refusal pending_ is kept, so values set earlier still go out with the next block.
  if (result != V3_OK) {
    error = "preset " + path + ": the plug-in refuses its state of " +
            std::to_string(state.size()) + " bytes (set_state answered " + resultText(result) + ")";
    return false;
  }
  // Values set before the preset are what it replaces.
  pending_.clear();
  return true;
}

bool Vst3Plugin::presetBytes(std::vector<uint8_t>& bytes, std::string& error) {
  std::vector<uint8_t> state;
  std::string problem;
  // bytes is written only once the component has given its state, so a failure leaves the caller's
  // data alone.
  if (!instance_->state(state, problem)) {
    error = "cannot save the preset: " + problem;
    return false;
  }
  bytes = statePresetBytes(presetId(), parameterCount(), class_.name, std::move(state));
  return true;
}

}  // namespace tarnwick::host::vst3

namespace tarnwick::host::vst3 {

int32_t Vst3Plugin::latency() {
  v3_audio_processor** processor = instance_->processor;
  if (!processor) return 0;
  const uint32_t frames = v3_cpp_obj(processor)->get_latency_samples(processor);
  // Capped before the cast, as a count above INT32_MAX would turn negative: 0xFFFFFFFF gives
  // 2147483647, not -1.
  return static_cast<int32_t>(std::min<uint32_t>(frames, INT32_MAX));
}

}  // namespace tarnwick::host::vst3
