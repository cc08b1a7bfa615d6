#pragma once
// VST 2.4's row in the validator's table: its checks, run and listed.

#include "validator/format_checks.h"

namespace tarnwick::validator::vst2 {

extern const FormatChecks kFormatChecks;

}  // namespace tarnwick::validator::vst2
