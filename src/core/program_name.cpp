/*
 * Copies a name in place, cut to fit and terminated.
 */
#include "core/program_name.h"

#include <cstring>

namespace tarnwick::core {

void ProgramName::set(std::string_view name) {
  const size_t length = name.size() < kCapacity ? name.size() : kCapacity;
  // An empty view's pointer may be null, which memcpy forbids.
  if (length > 0) std::memcpy(text_.data(), name.data(), length);
  text_[length] = '\0';
}

}  // namespace tarnwick::core
