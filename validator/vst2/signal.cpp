/*
 * Feeds a stretch of test signal to a VST 2.4 instance in 32- or 64-bit samples. A run-time flag
 * picks one of two instantiations of the same template, so both precisions take one path through
 * the rig, which reaches the plug-in by a callback.
 */
#include "validator/vst2/signal.h"

namespace tarnwick::validator::vst2 {
namespace {

template <typename Sample>
ProcessStats run(host::vst2::Vst2Instance& plugin, int64_t frames, int32_t blockSize,
                 const Signal& signal, int64_t& position, bool inPlace,
                 std::vector<std::vector<double>>* keep) {
  Rig<Sample> rig(plugin.numInputs(), plugin.numOutputs(), blockSize);
  // The branch is settled at compile time: each entry takes its own sample type, so the other call
  // would not compile for this Sample.
  const typename Rig<Sample>::Call call = [&plugin](Sample** inputs, Sample** outputs, int32_t n) {
    if constexpr (sizeof(Sample) == 4)
      plugin.process(inputs, outputs, n);
    else
      plugin.processDouble(inputs, outputs, n);
  };
  return rig.run(call, plugin.context().sampleRate.load(), frames, blockSize, signal, position,
                 inPlace, keep);
}

}  // namespace

ProcessStats processSignal(host::vst2::Vst2Instance& plugin, bool doublePrecision, int64_t frames,
                           int32_t blockSize, const Signal& signal, int64_t& position, bool inPlace,
                           std::vector<std::vector<double>>* keep) {
  return doublePrecision ? run<double>(plugin, frames, blockSize, signal, position, inPlace, keep)
                         : run<float>(plugin, frames, blockSize, signal, position, inPlace, keep);
}

}  // namespace tarnwick::validator::vst2
