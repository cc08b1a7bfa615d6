#pragma once
// The one program name the effect has: at most 24 characters, as the host's
// program-name requests allow.

#include "vst/aeffect.h"

namespace tarnwick::params {

class ProgramName {
 public:
  // Copies at most 24 characters of name; reads no further than that even if
  // the host's text is not terminated.
  void set(const char* name);

  // Writes the name and a terminator into text, which holds 25 bytes.
  void copyTo(char* text) const;

 private:
  char text_[vst::kVstMaxProgNameLen + 1] = {};
};

}  // namespace tarnwick::params
