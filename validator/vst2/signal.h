#pragma once
// A stretch of test signal through a VST 2.4 instance's processing entries,
// over the rig's guarded buffers.

#include <cstdint>
#include <vector>

#include "host/vst2/instance.h"
#include "validator/rig.h"

namespace tarnwick::validator::vst2 {

// Runs frames of signal through the instance in blocks of blockSize, in
// whichever precision, from position on; outputs are collected if keep is set.
ProcessStats processSignal(host::vst2::Vst2Instance& plugin, bool doublePrecision, int64_t frames,
                           int32_t blockSize, const Signal& signal, int64_t& position,
                           bool inPlace = false, std::vector<std::vector<double>>* keep = nullptr);

}  // namespace tarnwick::validator::vst2
