/*
 * Fits a CLAP plug-in to a host interface that speaks in parameter indexes and values normalised
 * to 0 to 1. open loads or shares the module, makes an instance of its first plug-in and reads its
 * parameters; prepare, start, process and stop then drive that instance. Values from setParameter
 * wait in pending_ and go out as events at the head of the next process call, together with that
 * call's own changes. Presets carry the plug-in's state as saved through its state extension.
 */
#include "host/clap/plugin.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "host/ours.h"
#include "host/preset.h"
#include "host/shared_module.h"
#include "platform/decimal_text.h"

namespace tarnwick::host::clap {

// Our own plug-ins share one fixed ID; any other gets the 32-bit FNV-1a hash of its ID string.
// Bytes are taken as unsigned so that non-ASCII ones are not sign-extended, and the multiplication
// wraps by design. Two different strings can in principle give the same number.
int32_t presetIdOf(const std::string& id) {
  if (isOurs(PluginFormat::Clap, id)) return kOurPresetId;
  uint32_t hash = 2166136261u;
  for (unsigned char c : id) {
    hash ^= c;
    hash *= 16777619u;
  }
  return static_cast<int32_t>(hash);
}

// Each failure returns null, and the plug-in made so far is torn down with the unique_ptr. The
// steps depend on each other: the descriptor comes from the module, and the instance is made from
// the descriptor's ID.
std::unique_ptr<ClapPlugin> ClapPlugin::open(const std::string& path, ModuleHandle loaded,
                                             std::string& error) {
  std::unique_ptr<ClapPlugin> plugin(new ClapPlugin);
  // Where path's module is shared already, loaded is dropped: that only
  // lowers the system's count of the module's loads.
  plugin->module_ = sharedModule<ClapModule>(path, [&] {
    return loaded ? ClapModule::adopt(std::move(loaded), path, error)
                  : ClapModule::load(path, error);
  });
  if (!plugin->module_) return nullptr;
  if (!plugin->module_->firstPlugin(plugin->descriptor_, error)) return nullptr;
  if (!clap_version_is_compatible(plugin->descriptor_.clapVersion)) {
    error = "cannot load plug-in " + path + ": its descriptor of " + plugin->descriptor_.id +
            " is of CLAP version " + versionText(plugin->descriptor_.clapVersion) +
            ", which this host (CLAP " + versionText(CLAP_VERSION) + ") cannot use";
    return nullptr;
  }
  // What the instance draws from the C library's generator does not depend
  // on what ran before in the process.
  std::srand(1);
  plugin->instance_ = ClapInstance::create(*plugin->module_, plugin->descriptor_.id, error);
  if (!plugin->instance_) return nullptr;
  ClapInstance& p = *plugin->instance_;
  // Read here as well as in activate, so that channel counts and 64-bit support can be told before
  // prepare.
  p.inputPorts = p.ports(true);
  p.outputPorts = p.ports(false);
  // A plug-in may announce more parameters than anyone could read the info
  // of; the first are read, as for every format.
  const uint32_t count = p.paramCount();
  // Keeps the announced number, capped to fit int32_t, apart from the number actually read, which
  // can be smaller.
  plugin->announcedParameters_ = static_cast<int32_t>(std::min<uint32_t>(count, INT32_MAX));
  const uint32_t listed = std::min<uint32_t>(count, kMaxListedParameters);
  for (uint32_t i = 0; i < listed; ++i) {
    ParamInfo info;
    // One missing info fails the whole open: skipping it would shift later entries, and an index
    // into parameters_ must equal the plug-in's own.
    if (!p.paramInfo(i, info)) {
      error = path + ": the plug-in announces " + std::to_string(count) +
              " parameters but gives no info for parameter " + std::to_string(i);
      return nullptr;
    }
    plugin->parameters_.push_back(std::move(info));
  }
  return plugin;
}

// An index out of range gives an empty entry with ID 0 and the range 0 to 0, so callers get a
// valid reference for any index.
const ParamInfo& ClapPlugin::parameter(int32_t index) const {
  static const ParamInfo none;
  return index >= 0 && static_cast<size_t>(index) < parameters_.size()
             ? parameters_[static_cast<size_t>(index)]
             : none;
}

// The instance goes before the file that holds its code.
ClapPlugin::~ClapPlugin() { instance_.reset(); }

// Gives 0 without a port, and otherwise the channel count capped at kMaxChannels, the same bound
// ProcessCall puts on its buffers.
int32_t ClapPlugin::mainChannels(const std::vector<PortInfo>& ports) {
  const int main = ClapInstance::mainPort(ports);
  return main < 0
             ? 0
             : static_cast<int32_t>(std::min<uint32_t>(ports[static_cast<size_t>(main)].channels,
                                                       static_cast<uint32_t>(kMaxChannels)));
}

// Each main port that exists must support 64-bit samples. A missing input side is no obstacle, so
// an instrument can qualify, but there must be an output.
bool ClapPlugin::offersDoublePrecision() {
  for (const std::vector<PortInfo>* ports : {&instance_->inputPorts, &instance_->outputPorts}) {
    const int main = ClapInstance::mainPort(*ports);
    if (main >= 0 && !((*ports)[static_cast<size_t>(main)].flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS))
      return false;
  }
  return outputCount() > 0;
}

// Linear over the parameter's range: from -60 to 12, a normalised 0.5 gives -60 + 0.5 * 72 = -24.
double ClapPlugin::plainValue(int32_t index, double normalised) const {
  const ParamInfo& p = parameter(index);
  return p.min + normalised * (p.max - p.min);
}

// The inverse of plainValue: -24 in the range -60 to 12 gives 36 / 72 = 0.5. An empty range gives
// 0 instead of dividing by zero.
double ClapPlugin::normalisedValue(int32_t index, double plain) const {
  const ParamInfo& p = parameter(index);
  return p.max > p.min ? (plain - p.min) / (p.max - p.min) : 0.0;
}

double ClapPlugin::parameterValue(int32_t index) {
  // A value set while the plug-in is active reaches it with the next call;
  // until then it is the value the host has set.
  for (auto c = pending_.rbegin(); c != pending_.rend(); ++c)
    if (c->index == index) return c->value;
  double plain = 0;
  if (!instance_->paramValue(parameter(index).id, plain)) return 0.0;
  return normalisedValue(index, plain);
}

// Shows the value the plug-in itself reports, so one still waiting in pending_ appears only once
// the plug-in has taken it.
bool ClapPlugin::parameterDisplay(int32_t index, std::string& text) {
  double plain = 0;
  const clap_id id = parameter(index).id;
  return instance_->paramValue(id, plain) && instance_->valueText(id, plain, text);
}

// Replaces any earlier waiting value for the same index, so pending_ holds at most one entry per
// parameter however often it is set between calls.
void ClapPlugin::setParameter(int32_t index, double value) {
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [index](const ParameterChange& c) { return c.index == index; }),
                 pending_.end());
  pending_.push_back({index, 0, value});
  // While inactive the plug-in can take it at once, so that what it makes
  // of it can be read back; the first call brings it all the same.
  if (!instance_->active()) {
    const ParamInfo& p = parameter(index);
    InputEvents one(1);
    one.addValue(p.id, 0, plainValue(index, value), p.cookie);
    // The list only needs to be there for the plug-in to push into; what it holds is not read
    // here.
    received_.clear();
    instance_->flush(one, received_);
  }
}

// A refusal for 64-bit samples comes before activate, so the instance's state is then unchanged. A
// maxFrames below 1 is raised to 1, as the smallest block offered is 1.
bool ClapPlugin::prepare(double sampleRate, int32_t maxFrames, bool doublePrecision, bool,
                         std::string& error) {
  if (doublePrecision && !offersDoublePrecision()) {
    error = "the plug-in has no 64-bit processing";
    return false;
  }
  if (!instance_->activate(sampleRate, 1, static_cast<uint32_t>(std::max(maxFrames, 1)))) {
    error = "the plug-in refuses to process at " +
            platform::fixedText(sampleRate, 0) + " Hz in blocks of 1 to " +
            std::to_string(maxFrames) + " frames: its activate returned false";
    return false;
  }
  // Room for every parameter's setting and a call's worth of changes.
  events_.events.reserve(parameters_.size() + 1024);
  return true;
}

// Needs a successful prepare first, as startProcessing does not activate.
bool ClapPlugin::start(std::string& error) {
  if (!instance_->startProcessing()) {
    error = "the plug-in will not start: its start_processing returned false";
    return false;
  }
  return true;
}

// deactivate also stops processing, so another run needs prepare as well as start.
void ClapPlugin::stop() { instance_->deactivate(); }

// Builds the events, makes the one process call and notes a failure. events_ and received_ are
// members so that their storage is reused from call to call.
template <typename Sample>
void ClapPlugin::processCall(Sample** inputs, Sample** outputs, int32_t frames,
                             const std::vector<ParameterChange>& changes) {
  events_.clear();
  // The last frame an event may fall on. With 64 frames it is 63, so an offset of 100 becomes 63
  // and one of -5 becomes 0; with no frames it is 0.
  const auto last = static_cast<uint32_t>(std::max(0, frames - 1));
  auto add = [&](const ParameterChange& c, uint32_t time) {
    const ParamInfo& p = parameter(c.index);
    events_.addValue(p.id, time, plainValue(c.index, c.value), p.cookie);
  };
  // Waiting values go in before the call's changes. sortByTime keeps the order of equal times, so
  // a change at offset 0 follows the waiting value for the same parameter and prevails.
  for (const ParameterChange& c : pending_) add(c, 0);
  for (const ParameterChange& c : changes)
    add(c, std::min(static_cast<uint32_t>(std::max(0, c.offset)), last));
  pending_.clear();
  events_.sortByTime();
  received_.clear();
  ProcessCall<Sample> call(*instance_, inputs, outputs, static_cast<uint32_t>(std::max(0, frames)),
                           events_, received_);
  const clap_process_status status = instance_->process(call.data);
  // Only noted here, for processingFailed to report; later calls that succeed do not clear it.
  if (status == CLAP_PROCESS_ERROR) failed_ = true;
}

// CLAP takes a tail of INT32_MAX frames or more as infinite. So 0 is None, 48000 is Frames with
// 48000, and 2147483647 is Infinite. Without a tail extension the default PluginTail is returned.
PluginTail ClapPlugin::tail() {
  uint32_t frames = 0;
  if (!instance_->tailSamples(frames)) return {};
  if (frames == 0) return {PluginTail::None, 0};
  if (frames >= static_cast<uint32_t>(INT32_MAX)) return {PluginTail::Infinite, 0};
  return {PluginTail::Frames, static_cast<int64_t>(frames)};
}

bool ClapPlugin::processingFailed(std::string& answer) {
  if (!failed_) return false;
  answer = "the plug-in's process call answered CLAP_PROCESS_ERROR";
  return true;
}

void ClapPlugin::process(float** inputs, float** outputs, int32_t frames,
                         const std::vector<ParameterChange>& changes) {
  processCall(inputs, outputs, frames, changes);
}

void ClapPlugin::process(double** inputs, double** outputs, int32_t frames,
                         const std::vector<ParameterChange>& changes) {
  processCall(inputs, outputs, frames, changes);
}

// The preset file is read and checked before the plug-in is touched. If any step fails, the
// waiting parameter values are kept.
bool ClapPlugin::loadPreset(const std::string& path, std::string& error, std::string& note,
                            std::vector<std::string>& warnings) {
  note.clear();
  std::vector<uint8_t> state;
  if (!readStatePreset(path, presetId(), isOurs(*this), "a CLAP plug-in's preset holds its state",
                       state, warnings, error))
    return false;
  if (!instance_->state) {
    error = "preset " + path + ": the plug-in has no state extension to load it with";
    return false;
  }
  StateStream stream(std::move(state));
  if (!instance_->loadState(stream)) {
    error = "preset " + path + ": the plug-in refuses its state of " +
            std::to_string(stream.bytes.size()) + " bytes (its state load returned false)";
    return false;
  }
  // Values set before the preset are what it replaces.
  pending_.clear();
  return true;
}

// The state goes to a local first, so bytes is unchanged if the plug-in gives none.
bool ClapPlugin::presetBytes(std::vector<uint8_t>& bytes, std::string& error) {
  std::vector<uint8_t> state;
  std::string problem;
  if (!instance_->saveState(state, problem)) {
    error = "cannot save the preset: " + problem;
    return false;
  }
  bytes = statePresetBytes(presetId(), parameterCount(), descriptor_.name, std::move(state));
  return true;
}

}  // namespace tarnwick::host::clap
