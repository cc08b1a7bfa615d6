#pragma once
// The plug-in's LV2 version, from the project's. LV2 has no major version
// (the URI is one) and reads its minor and micro versions by their own rules:
// a minor version of zero marks an experimental plug-in, which hosts should
// not show by default, and an odd minor or micro version a development one.
// A release so gives an even minor version above zero and an even micro
// version, and a later release a greater pair: the project's minor version m
// and micro version u give 2m + 2 and 2u (1.0.0 is 2.0, 1.0.1 is 2.2, 1.1.0
// is 4.0).

#include "core/version.h"

namespace tarnwick::lv2 {

struct Lv2Version {
  int minor;
  int micro;
};

constexpr Lv2Version lv2VersionOf(core::Version version) {
  return {2 * version.minor + 2, 2 * version.micro};
}

// Versions of one URI are ordered by minor and micro alone, so 2.0.0 would
// give the same numbers as 1.0.0: a new major version comes with a new URI
// (core::kLv2Uri), and this check goes with it.
static_assert(core::kVersion.major == 1,
              "a new major version needs a new LV2 URI: change core::kLv2Uri and this check");

inline constexpr Lv2Version kLv2Version = lv2VersionOf(core::kVersion);

}  // namespace tarnwick::lv2
