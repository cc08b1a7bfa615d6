/*
 * Answers 1 for an entered name and -1 otherwise; text must be a terminated string.
 */
#include "plugin/capability_names.h"

#include <string_view>

namespace tarnwick::plugin {

vst::VstInt32 CapabilityNames::answer(const char* text) const {
  return names_.find(std::string_view(text)) != names_.end() ? 1 : -1;
}

}  // namespace tarnwick::plugin
