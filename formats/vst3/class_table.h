#pragma once
// What the module's factory tells hosts of itself and of its two classes,
// written once: the factory answers from it at run time, and the build writes
// the bundle's moduleinfo.json from it, so hosts that read the file before
// loading the module see the same.

#include <array>
#include <cstdint>

#include "class_id.h"
#include "core/identity.h"
#include "vst3/v3_additions.h"

namespace tarnwick::vst3 {

struct ClassEntry {
  const char (&classIdText)[33];
  const char* category;
  const char* name;
  uint32_t classFlags;
  const char* subCategories;  // joined with V3_SUBCATEGORY_SEPARATOR
};

// The component, which processes and keeps the state, and its controller,
// which shows the parameters. They talk only through messages, so a host may
// run them apart.
inline constexpr std::array<ClassEntry, 2> kClasses = {{
    {core::kVst3ComponentClassId, V3_CATEGORY_AUDIO_EFFECT, core::kEffectName, V3_DISTRIBUTABLE,
     V3_SUBCATEGORY_FX V3_SUBCATEGORY_SEPARATOR V3_SUBCATEGORY_DYNAMICS V3_SUBCATEGORY_SEPARATOR
         V3_SUBCATEGORY_STEREO},
    {core::kVst3ControllerClassId, V3_CATEGORY_COMPONENT_CONTROLLER, core::kEffectName, 0, ""},
}};
inline constexpr int kComponentClass = 0;
inline constexpr int kControllerClass = 1;

inline constexpr ClassId kComponentClassId = classIdFromText(core::kVst3ComponentClassId);
inline constexpr ClassId kControllerClassId = classIdFromText(core::kVst3ControllerClassId);

inline constexpr int32_t kCardinality = V3_MANY_INSTANCES;
inline constexpr int32_t kFactoryFlags = V3_FACTORY_UNICODE;
// The effect has no address to write to: the factory's e-mail field stays
// empty, as its URL does.
inline constexpr char kEmail[] = "";

}  // namespace tarnwick::vst3
