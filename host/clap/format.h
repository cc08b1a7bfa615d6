#pragma once
// CLAP's row in the table of hosted formats.

#include "host/hosted_format.h"

namespace tarnwick::host::clap {

extern const HostedFormat kHostedFormat;

}  // namespace tarnwick::host::clap
