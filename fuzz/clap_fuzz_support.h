#pragma once
// What the CLAP fuzz targets share: the module, loaded before the first input
// so its coverage counters register from the start; a fresh instance per
// input, made with the CLAP tests' host; and the checks.

#include <cstdint>
#include <vector>

#include "clap_host.h"
#include "output_checks.h"

namespace tarnwick::fuzzing {

using testing::clap::Instance;

// The state block is 40 bytes, and the values the host reads are its values.
void checkState(Instance& plugin);

// One short block of each precision, with the outputs checked.
void processAndCheck(Instance& plugin, uint32_t frames);

}  // namespace tarnwick::fuzzing
