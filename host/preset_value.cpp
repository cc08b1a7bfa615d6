#include "host/preset_value.h"

#include <cmath>

#include "core/state_block.h"
#include "host/parameter_lookup.h"
#include "platform/decimal_text.h"

namespace tarnwick::host {
namespace {

// A value as a user would type it after --set, exact enough that a value
// just outside 0..1 does not print as 0 or 1.
std::string valueText(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return platform::generalText(static_cast<double>(value), 9);
}

}  // namespace

bool checkPresetValue(const std::vector<std::string>& names, int32_t index, float value,
                      const std::string& path, std::vector<std::string>& warnings,
                      std::string& error) {
  ParameterSetting setting;
  std::string problem;
  if (parseSetting(names, std::to_string(index) + "=" + valueText(value), setting, problem))
    return true;
  if (!std::isfinite(value)) {
    error = "preset " + path + ": " + problem;
    return false;
  }
  warnings.push_back("preset " + path + ": " + problem + "; it is taken as " +
                     valueText(core::restoredValue(value)));
  return true;
}

}  // namespace tarnwick::host
