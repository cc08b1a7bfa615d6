/*
 * Fits one VST 2.4 instance to the host's Plugin interface. The host calls prepare, then start,
 * then process for each block, and these turn into the instance's own calls. A block with
 * parameter changes is cut at their frames and processed in pieces. Presets are handed on to the
 * functions in preset.h.
 */
#include "host/vst2/plugin.h"

#include <algorithm>

#include "host/vst2/preset.h"

namespace tarnwick::host::vst2 {

PluginTail Vst2Plugin::tail() {
  const vst::VstIntPtr answer = instance().dispatch(vst::effGetTailSize);
  // An answer of 1 means no tail, 0 or less leaves the tail unknown, and a larger one such as 4800
  // is taken as that many frames.
  if (answer == vst::kVstTailSizeNone) return {PluginTail::None, 0};
  if (answer <= vst::kVstTailSizeNotKnown) return {};
  return {PluginTail::Frames, static_cast<int64_t>(answer)};
}

PluginIdentity identityOf(Vst2Instance& instance) {
  return {instance.effectName().text, instance.vendorString().text,
          std::to_string(static_cast<long long>(instance.vendorVersion()))};
}

void Vst2Plugin::setParameter(int32_t index, double value) {
  instance().setParameter(index, static_cast<float>(value));
}

bool Vst2Plugin::prepare(double sampleRate, int32_t maxFrames, bool doublePrecision, bool offline,
                         std::string& error) {
  Vst2Instance& p = instance();
  // Checked before anything is sent, so a refusal leaves the instance as it was. It is also why
  // the result of setProcessPrecision below needs no check.
  if (doublePrecision && !p.canDoubleReplacing()) {
    error = "the plug-in has no 64-bit processing";
    return false;
  }
  p.context().processingLevel =
      offline ? vst::kVstProcessLevelOffline : vst::kVstProcessLevelRealtime;
  p.setSampleRate(static_cast<float>(sampleRate));
  p.setBlockSize(maxFrames);
  p.setProcessPrecision(doublePrecision);
  return true;
}

bool Vst2Plugin::start(std::string&) {
  instance().resume();
  return true;
}

template <typename Sample>
void Vst2Plugin::processInPieces(Sample** inputs, Sample** outputs, int32_t frames,
                                 const std::vector<ParameterChange>& changes) {
  Vst2Instance& p = instance();
  const auto run = [&](int32_t from, int32_t count) {
    // Several changes at one frame, or one at frame 0, leave empty pieces between them, which are
    // not sent to the plug-in.
    if (count <= 0) return;
    // The channel pointers of the piece, past the frames already done.
    std::vector<Sample*> in(inputs, inputs + std::max(0, p.numInputs()));
    std::vector<Sample*> out(outputs, outputs + std::max(0, p.numOutputs()));
    for (Sample*& c : in) c += from;
    for (Sample*& c : out) c += from;
    // With no channels the vector would be empty and data() could be null; the extra entry makes
    // sure there is an array to point to.
    in.push_back(nullptr);
    out.push_back(nullptr);
    if constexpr (sizeof(Sample) == sizeof(float))
      p.process(in.data(), out.data(), count);
    else
      p.processDouble(in.data(), out.data(), count);
  };
  // Without changes the caller's own arrays go straight through, with no copying of pointers.
  if (changes.empty()) {
    if constexpr (sizeof(Sample) == sizeof(float))
      p.process(inputs, outputs, frames);
    else
      p.processDouble(inputs, outputs, frames);
    return;
  }
  int32_t done = 0;
  for (const ParameterChange& change : changes) {
    // Keeps the pieces in order and inside the block: an offset before the frames already done, or
    // past the end, is moved to the nearest edge. With 512 frames and changes at 100 and 600,
    // frames 0 to 99 run, the first change is made, frames 100 to 511 run, and the second is made
    // after them.
    const int32_t at = std::clamp(change.offset, done, frames);
    run(done, at - done);
    done = at;
    p.setParameter(change.index, static_cast<float>(change.value));
  }
  // The frames after the last change; nothing runs if that change fell at the end of the block.
  run(done, frames - done);
}

void Vst2Plugin::process(float** inputs, float** outputs, int32_t frames,
                         const std::vector<ParameterChange>& changes) {
  processInPieces(inputs, outputs, frames, changes);
}

void Vst2Plugin::process(double** inputs, double** outputs, int32_t frames,
                         const std::vector<ParameterChange>& changes) {
  processInPieces(inputs, outputs, frames, changes);
}

bool Vst2Plugin::loadPreset(const std::string& path, std::string& error, std::string& note,
                            std::vector<std::string>& warnings) {
  return vst2::loadPreset(instance(), path, error, note, warnings);
}

bool Vst2Plugin::presetBytes(std::vector<uint8_t>& bytes, std::string& error) {
  return vst2::presetBytes(instance(), bytes, error);
}

}  // namespace tarnwick::host::vst2
