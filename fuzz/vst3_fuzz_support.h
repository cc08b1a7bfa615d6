#pragma once
// What the VST3 fuzz targets share: the bundle's module, loaded before the
// first input so its coverage counters register from the start; a fresh
// plug-in per input, made with the tests' host; and the checks.

#include <cstdint>
#include <vector>

#include "output_checks.h"
#include "vst3_host.h"

namespace tarnwick::fuzzing {

using testing::vst3::Plugin;

// The state block is 40 bytes, and the controller shows its values.
void checkState(Plugin& plugin);

// One short block of each precision, with the outputs checked.
void processAndCheck(Plugin& plugin, int32_t frames);

}  // namespace tarnwick::fuzzing
