#pragma once
// Who the effect is, in every format. The persistent identifiers are what
// hosts store in their projects to find the effect again: they are fixed and
// never change, whatever else does.

#include "core/version.h"

namespace tarnwick::core {

inline constexpr char kEffectName[] = "Tarnwick";
inline constexpr char kVendorName[] = "quillmere";
inline constexpr char kProductName[] = "quillmere Tarnwick";

// Persistent identifiers, one per format.
inline constexpr char kVst2UniqueId[] = "tnwk";  // four characters, first most significant
inline constexpr char kLv2Uri[] = "urn:quillmere:tarnwick";
inline constexpr char kVst3ComponentClassId[] = "A130640C1171498ABDDC47587E48E2E7";
inline constexpr char kVst3ControllerClassId[] = "B2BFD5A855D848088E6D50E98720C0ED";
inline constexpr char kClapId[] = "quillmere.tarnwick";
// The effect has no web address; formats that ask for one get the empty text.
inline constexpr char kUrl[] = "";

// Two inputs and two outputs, left then right.
inline constexpr int kInputCount = 2;
inline constexpr int kOutputCount = 2;

// The name of the effect's one setting, before a host renames it.
inline constexpr char kInitialProgramName[] = "Default";

}  // namespace tarnwick::core
