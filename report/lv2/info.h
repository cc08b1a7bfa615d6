#pragma once
// LV2's row in the reports' table: what info shows of its plug-ins.

#include "report/format_report.h"

namespace tarnwick::report::lv2 {

extern const FormatReport kFormatReport;

}  // namespace tarnwick::report::lv2
