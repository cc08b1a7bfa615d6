#pragma once
// LV2's row in the validator's table: its checks, run and listed.

#include "validator/format_checks.h"

namespace tarnwick::validator::lv2 {

extern const FormatChecks kFormatChecks;

}  // namespace tarnwick::validator::lv2
