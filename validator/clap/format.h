#pragma once
// CLAP's row in the validator's table: its checks, run and listed.

#include "validator/format_checks.h"

namespace tarnwick::validator::clap {

extern const FormatChecks kFormatChecks;

}  // namespace tarnwick::validator::clap
