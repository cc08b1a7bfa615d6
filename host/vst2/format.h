#pragma once
// VST 2.4's row in the table of hosted formats.

#include "host/hosted_format.h"

namespace tarnwick::host::vst2 {

extern const HostedFormat kHostedFormat;

}  // namespace tarnwick::host::vst2
