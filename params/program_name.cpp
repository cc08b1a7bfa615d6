/*
 * Both directions use vst_strncpy with one limit, which leaves text_ its last byte for the
 * terminator.
 */
#include "params/program_name.h"

namespace tarnwick::params {

void ProgramName::set(const char* name) { vst::vst_strncpy(text_, name, vst::kVstMaxProgNameLen); }

void ProgramName::copyTo(char* text) const {
  vst::vst_strncpy(text, text_, vst::kVstMaxProgNameLen);
}

}  // namespace tarnwick::params
