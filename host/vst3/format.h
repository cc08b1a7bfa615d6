#pragma once
// VST3's row in the table of hosted formats.

#include "host/hosted_format.h"

namespace tarnwick::host::vst3 {

extern const HostedFormat kHostedFormat;

}  // namespace tarnwick::host::vst3
