#pragma once
// A value a preset holds for a parameter, checked as a --set setting of it
// would be, for every format's presets and our own state block.

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::host {

// A preset's value is checked as a --set setting of it would be, in the same
// words: one that is not a number is refused (false, the reason in error);
// one outside 0..1 is taken as the plug-in's restore takes it, with a warning.
// names are the plug-in's parameter names (empty while none is needed).
bool checkPresetValue(const std::vector<std::string>& names, int32_t index, float value,
                      const std::string& path, std::vector<std::string>& warnings,
                      std::string& error);

}  // namespace tarnwick::host
