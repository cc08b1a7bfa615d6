#pragma once
// What the VST 2.4 fuzz targets share: a fresh instance of the loaded module
// per input, and the invariants checked after each call.

#include <cstddef>
#include <cstdint>

#include "output_checks.h"
#include "tests/support/vst2_host.h"
#include "vst2/aeffect.h"

namespace tarnwick::fuzzing {

// A fresh instance through the exported entry, with the test host's callback
// (whose record of calls is cleared for every input, so it does not grow).
vst::AEffect* createInstance();
void closeInstance(vst::AEffect* effect);

// The state block: a save answers 40 bytes, readable whole, and they are the
// ten stored values, little-endian.
void checkStateBlock(vst::AEffect* effect);

// One short block of each precision, with its outputs checked.
void processAndCheck(vst::AEffect* effect, int32_t frames);

}  // namespace tarnwick::fuzzing
