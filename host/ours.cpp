/*
 * Tells whether a plug-in is one particular effect by looking up that effect's identifier for the
 * plug-in's format and comparing it with the one the plug-in gives. The tail answer rests on that
 * test. The state block check decodes the values first, then passes them one by one to the preset
 * value check.
 */
#include "host/ours.h"

#include "core/parameter_table.h"
#include "core/state_block.h"
#include "host/preset_value.h"

namespace tarnwick::host {

namespace {

// Our effect's identifier in each format it is built in.
constexpr struct {
  PluginFormat format;
  const char* id;
} kOurIds[] = {
    {PluginFormat::Vst2, core::kVst2UniqueId},
    {PluginFormat::Vst3, core::kVst3ComponentClassId},
    {PluginFormat::Clap, core::kClapId},
    {PluginFormat::Lv2, core::kLv2Uri},
    // Running from the core, it is known as its VST 2.4 build is.
    {PluginFormat::Builtin, core::kVst2UniqueId},
};

}  // namespace

std::string_view ourPersistentId(PluginFormat format) {
  for (const auto& ours : kOurIds)
    if (ours.format == format) return ours.id;
  return {};
}

bool isOurs(PluginFormat format, std::string_view persistentId) {
  const std::string_view ours = ourPersistentId(format);
  // Without the empty test, a plug-in with an empty identifier would match in a format the table
  // has no row for.
  return !ours.empty() && persistentId == ours;
}

bool isOurs(const Plugin& plugin) { return isOurs(plugin.format(), plugin.persistentId()); }

PluginTail tailOf(Plugin& plugin) {
  return isOurs(plugin) ? PluginTail{PluginTail::None, 0} : plugin.tail();
}

bool checkOwnStateBlock(const std::vector<uint8_t>& block, const std::string& path,
                        std::vector<std::string>& warnings, std::string& error) {
  dsp::ParameterValues values;
  if (!core::readStateValues(block.data(), block.size(), values)) {
    error = "preset " + path + ": its state block of " + std::to_string(block.size()) +
            " bytes is shorter than the " + std::to_string(core::kStateBlockSize) +
            " bytes of the plug-in's state, which would ignore it";
    return false;
  }
  // Built in table order, so that index i picks a name here and a value below.
  std::vector<std::string> names;
  for (const core::ParameterInfo& info : core::kParameterTable) names.emplace_back(info.name);
  // Stops at the first value refused; warnings already added for earlier ones stay in the list.
  for (int32_t i = 0; i < core::kParameterCount; ++i)
    if (!checkPresetValue(names, i, values[static_cast<size_t>(i)], path, warnings, error))
      return false;
  return true;
}

}  // namespace tarnwick::host
