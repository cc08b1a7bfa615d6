#pragma once
// The capability names an instance answers "can do"; any other text, whatever
// its likeness to one of them, is "cannot do".

#include <functional>
#include <set>
#include <string>

#include "vst2/aeffect.h"

namespace tarnwick::vst2 {

class CapabilityNames {
 public:
  void add(const char* name) { names_.insert(name); }

  // 1 for a name entered with add, compared whole and case-sensitively; -1
  // otherwise, never 0 ("does not know"). Allocates nothing.
  vst::VstInt32 answer(const char* text) const;

 private:
  std::set<std::string, std::less<>> names_;
};

}  // namespace tarnwick::vst2
