#pragma once
// VST3's row in the reports' table: what info shows of its plug-ins.

#include "report/format_report.h"

namespace tarnwick::report::vst3 {

extern const FormatReport kFormatReport;

}  // namespace tarnwick::report::vst3
