/*
 * Lets the format-neutral preset code work on a VST 2.4 instance by wrapping it in a ProgramHolder
 * for the length of one call. Loading and saving both build this wrapper on the stack, and it
 * passes each question or change straight on to the instance.
 */
#include "host/vst2/preset.h"

#include "host/preset.h"

namespace tarnwick::host::vst2 {
namespace {

// The instance's programs as its record's flags keep them.
class InstancePrograms final : public ProgramHolder {
 public:
  // Keeps a reference and owns nothing, so the instance has to outlive the wrapper.
  explicit InstancePrograms(Vst2Instance& plugin) : plugin_(plugin) {}
  int32_t presetId() override { return plugin_.effect()->uniqueID; }
  int32_t presetVersion() override { return plugin_.effect()->version; }
  // Read from the plug-in's flags at each call, not remembered.
  bool keepsStateBlocks() override { return plugin_.hasFlag(vst::effFlagsProgramChunks); }
  int32_t parameterCount() override { return plugin_.numParams(); }
  std::string parameterName(int32_t index) override { return plugin_.parameterName(index).text; }
  std::vector<float> parameterValues() override { return plugin_.parameterValues(); }
  void setParameter(int32_t index, float value) override { plugin_.setParameter(index, value); }
  std::vector<uint8_t> stateBlock(std::string& problem) override {
    // Passes the same true as setStateBlock does, so a saved block and a restored one are of the
    // same kind. A failure is told through problem.
    return plugin_.getChunk(true, &problem);
  }
  void setStateBlock(const std::vector<uint8_t>& block) override {
    plugin_.setChunk(block.data(), block.size(), true);
  }
  std::string programName() override { return plugin_.programName().text; }
  void setProgramName(const std::string& name) override { plugin_.setProgramName(name); }

 private:
  Vst2Instance& plugin_;
};

}  // namespace

bool loadPreset(Vst2Instance& plugin, const std::string& path, std::string& error,
                std::string& note, std::vector<std::string>& warnings) {
  InstancePrograms programs(plugin);
  return loadProgramPreset(programs, path, error, note, warnings);
}

bool presetBytes(Vst2Instance& plugin, std::vector<uint8_t>& bytes, std::string& error) {
  InstancePrograms programs(plugin);
  return programPresetBytes(programs, bytes, error);
}

}  // namespace tarnwick::host::vst2
