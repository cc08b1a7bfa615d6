/*
 * Looks names up without building a string; text must be non-null.
 */
#include "capability_names.h"

#include <string_view>

namespace tarnwick::vst2 {

vst::VstInt32 CapabilityNames::answer(const char* text) const {
  return names_.find(std::string_view(text)) != names_.end() ? 1 : -1;
}

}  // namespace tarnwick::vst2
