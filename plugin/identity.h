#pragma once
// Who the effect is, as hosts list it. None of this changes while an instance lives.

#include "vst/aeffect.h"

namespace tarnwick::plugin {

inline constexpr char kEffectName[] = "Tarnwick";
inline constexpr char kVendorName[] = "quillmere";
inline constexpr char kProductName[] = "quillmere Tarnwick";
inline constexpr vst::VstInt32 kVendorVersion = 1000;
inline constexpr vst::VstPlugCategory kCategory = vst::kPlugCategEffect;
inline constexpr vst::VstInt32 kUniqueId = vst::fourCharCode('t', 'n', 'w', 'k');

inline constexpr vst::VstInt32 kInputCount = 2;
inline constexpr vst::VstInt32 kOutputCount = 2;
inline constexpr vst::VstInt32 kProgramCount = 0;

inline constexpr char kInitialProgramName[] = "Default";

// Capability names answered "can do", in the order they are entered.
inline constexpr const char* kCapabilities[] = {"plugAsChannelInsert", "plugAsSend", "x2in2out"};

}  // namespace tarnwick::plugin
