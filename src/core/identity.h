#pragma once
// Who the effect is, in every format. The persistent identifiers are what
// hosts store in their projects to find the effect again: they are fixed and
// never change, whatever else does.

#include <cstdint>

#include "core/version.h"

namespace tarnwick::core {

inline constexpr char kEffectName[] = "Tarnwick";
inline constexpr char kVendorName[] = "quillmere";
inline constexpr char kProductName[] = "quillmere Tarnwick";

// Persistent identifiers, one per format.
inline constexpr char kVst2UniqueId[] = "tnwk";  // four characters, first most significant
// The same as the number the VST 2.4 interface and every preset file of ours
// carry, the first character in the most significant byte.
inline constexpr int32_t kVst2UniqueIdCode =
    static_cast<int32_t>(uint32_t(static_cast<unsigned char>(kVst2UniqueId[0])) << 24 |
                         uint32_t(static_cast<unsigned char>(kVst2UniqueId[1])) << 16 |
                         uint32_t(static_cast<unsigned char>(kVst2UniqueId[2])) << 8 |
                         uint32_t(static_cast<unsigned char>(kVst2UniqueId[3])));
static_assert(sizeof kVst2UniqueId == 5, "the unique ID is four characters");
// The VST 2.4 vendor version, the one hosts have stored since the first
// release; the effect running from the core inside a host gives it as its
// version too.
inline constexpr int32_t kVst2VendorVersion = 1000;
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
