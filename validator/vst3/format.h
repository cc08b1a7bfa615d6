#pragma once
// VST3's row in the validator's table: its checks, run and listed.

#include "validator/format_checks.h"

namespace tarnwick::validator::vst3 {

extern const FormatChecks kFormatChecks;

}  // namespace tarnwick::validator::vst3
