#pragma once
// CLAP's row in the reports' table: what info shows of its plug-ins.

#include "report/format_report.h"

namespace tarnwick::report::clap {

extern const FormatReport kFormatReport;

}  // namespace tarnwick::report::clap
