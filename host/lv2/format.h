#pragma once
// LV2's row in the table of hosted formats.

#include "host/hosted_format.h"

namespace tarnwick::host::lv2 {

extern const HostedFormat kHostedFormat;

}  // namespace tarnwick::host::lv2
