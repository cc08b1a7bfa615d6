#include "host/builtin_plugin.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "core/display_text.h"
#include "core/effect.h"
#include "core/identity.h"
#include "core/parameter_table.h"
#include "host/ours.h"
#include "host/preset.h"
#include "platform/decimal_text.h"

namespace tarnwick::host {
namespace {

// The most characters of a program name our VST 2.4 build keeps (its
// interface's limit): a preset's longer name comes back cut to this.
constexpr size_t kProgramNameLimit = 24;

// A call's changes, each stored where VST 2.4 hosting places it: at its
// offset, one past the call's end at the end, and one whose offset the call
// has passed (out of order, or below 0) where the call has got to.
class CallChanges {
 public:
  CallChanges(const std::vector<ParameterChange>& changes, int32_t frames)
      : changes_(changes), frames_(std::max(frames, 0)) {}

  // As Effect::processInPieces asks.
  int32_t applyUpTo(int32_t frame, core::ParameterSet& parameters) {
    for (; next_ < changes_.size(); ++next_) {
      const ParameterChange& change = changes_[next_];
      const int32_t at = std::min(change.offset, frames_);
      if (at > frame) return at;
      parameters.set(change.index, static_cast<float>(change.value));
    }
    return frames_;
  }

 private:
  const std::vector<ParameterChange>& changes_;
  const int32_t frames_;
  size_t next_ = 0;
};

// The effect's programs as our VST 2.4 build keeps them: its state block,
// under its unique ID and its record's version, with a program name.
class EffectPrograms final : public ProgramHolder {
 public:
  explicit EffectPrograms(core::Effect& effect) : effect_(effect) {}
  int32_t presetId() override { return kOurPresetId; }
  int32_t presetVersion() override { return kStatePresetVersion; }
  bool keepsStateBlocks() override { return true; }
  int32_t parameterCount() override { return core::kParameterCount; }
  std::string parameterName(int32_t index) override {
    return std::string(core::kParameterTable[static_cast<size_t>(index)].name);
  }
  std::vector<float> parameterValues() override {
    std::vector<float> values;
    for (int32_t i = 0; i < core::kParameterCount; ++i)
      values.push_back(effect_.parameters().get(i));
    return values;
  }
  void setParameter(int32_t index, float value) override { effect_.parameters().set(index, value); }
  std::vector<uint8_t> stateBlock(std::string&) override {
    core::StateBlock block;
    effect_.saveState(block);
    return {block.begin(), block.end()};
  }
  void setStateBlock(const std::vector<uint8_t>& block) override {
    effect_.loadState(block.data(), block.size());
  }
  std::string programName() override { return std::string(effect_.programName().view()); }
  // The host's text up to its terminator, cut as our VST 2.4 build cuts it.
  void setProgramName(const std::string& name) override {
    effect_.programName().set(std::string_view(name.c_str()).substr(0, kProgramNameLimit));
  }

 private:
  core::Effect& effect_;
};

class BuiltinPlugin final : public Plugin {
 public:
  PluginFormat format() const override { return PluginFormat::Builtin; }
  PluginIdentity identity() override {
    return {core::kEffectName, core::kVendorName, std::to_string(core::kVst2VendorVersion)};
  }
  std::string persistentId() const override {
    return std::string(ourPersistentId(PluginFormat::Builtin));
  }

  int32_t inputCount() override { return core::kInputCount; }
  int32_t outputCount() override { return core::kOutputCount; }
  bool offersDoublePrecision() override { return true; }

  // An index outside the table names nothing: no text, the value 0, a set
  // ignored, as through our VST 2.4 build.
  int32_t parameterCount() override { return core::kParameterCount; }
  std::string parameterName(int32_t index) override {
    return core::isParameterIndex(index) ? std::string(core::kParameterTable[index].name) : "";
  }
  std::string parameterLabel(int32_t index) override {
    return core::isParameterIndex(index) ? std::string(core::kParameterTable[index].label) : "";
  }
  double parameterValue(int32_t index) override { return effect_.parameters().get(index); }
  bool parameterDisplay(int32_t index, std::string& text) override {
    text = core::isParameterIndex(index)
               ? std::string(core::displayText(effect_.parameters().get(index)).view())
               : "";
    return true;
  }
  // Taken as a float, as VST 2.4 hosting hands it over.
  void setParameter(int32_t index, double value) override {
    effect_.parameters().set(index, static_cast<float>(value));
  }

  bool prepare(double sampleRate, int32_t, bool, bool, std::string& error) override {
    if (!effect_.activate(sampleRate)) {
      error = "the plug-in refuses to process at " + platform::generalText(sampleRate) +
              " Hz: it takes a positive rate that a 32-bit float holds";
      return false;
    }
    return true;
  }
  // The processor goes on across a stop and a start, as it does in our VST
  // 2.4, VST3 and CLAP builds when their hosts activate them again; only
  // reset() clears what it has heard (see core::Effect).
  bool start(std::string&) override { return true; }
  void stop() override {}
  bool restartFresh() override {
    effect_.reset();
    return true;
  }
  void process(float** inputs, float** outputs, int32_t frames,
               const std::vector<ParameterChange>& changes) override {
    processCall(inputs, outputs, frames, changes);
  }
  void process(double** inputs, double** outputs, int32_t frames,
               const std::vector<ParameterChange>& changes) override {
    processCall(inputs, outputs, frames, changes);
  }
  PluginTail tail() override { return {PluginTail::None, 0}; }

  bool loadPreset(const std::string& path, std::string& error, std::string& note,
                  std::vector<std::string>& warnings) override {
    EffectPrograms programs(effect_);
    return loadProgramPreset(programs, path, error, note, warnings);
  }
  bool presetBytes(std::vector<uint8_t>& bytes, std::string& error) override {
    EffectPrograms programs(effect_);
    return programPresetBytes(programs, bytes, error);
  }

 private:
  template <typename Sample>
  void processCall(Sample** inputs, Sample** outputs, int32_t frames,
                   const std::vector<ParameterChange>& changes) {
    if (changes.empty()) {
      effect_.process(inputs, outputs, frames);
      return;
    }
    CallChanges pending(changes, frames);
    effect_.processInPieces(inputs, outputs, frames, pending);
  }

  core::Effect effect_;
};

}  // namespace

std::unique_ptr<Plugin> openBuiltinPlugin() {
  std::srand(1);
  return std::make_unique<BuiltinPlugin>();
}

}  // namespace tarnwick::host
