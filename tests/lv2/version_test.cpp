// The version the bundle's manifest gives, as LV2 hosts read it. LV2 has no
// major version (the plug-in's URI is one); it takes a minor version of zero
// for an experimental plug-in, which hosts should hide, and an odd minor or
// micro version for a development one. A release gives an even minor version
// above zero and an even micro version.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/version.h"
#include "formats/lv2/lv2_version.h"
#include "host/lv2/world.h"

namespace tarnwick::testing {
namespace {

TEST(Lv2VersionTest, ManifestGivesAReleaseVersion) {
  std::string error;
  const std::unique_ptr<host::lv2::Lv2World> world =
      host::lv2::Lv2World::find(TARNWICK_LV2_BUNDLE, error);
  ASSERT_TRUE(world) << error;
  const std::string& version = world->facts().version;
  unsigned minor = 0, micro = 0;
  ASSERT_EQ(std::sscanf(version.c_str(), "%u.%u", &minor, &micro), 2)
      << "version \"" << version << "\"";
  EXPECT_TRUE(minor > 0 && minor % 2 == 0 && micro % 2 == 0)
      << "the manifest gives version " << version << ", which LV2 takes for "
      << (minor == 0 ? "an experimental plug-in" : "a development version");
  EXPECT_EQ(version,
            std::to_string(lv2::kLv2Version.minor) + "." + std::to_string(lv2::kLv2Version.micro));
}

// Every release of the project is an LV2 release, and a later one a newer LV2
// version, minor version first.
TEST(Lv2VersionTest, LaterProjectVersionsGiveNewerReleaseVersions) {
  const core::Version releases[] = {{1, 0, 0}, {1, 0, 1}, {1, 0, 2},  {1, 0, 10}, {1, 1, 0},
                                    {1, 1, 3}, {1, 2, 0}, {1, 10, 0}, {1, 10, 7}};
  lv2::Lv2Version previous{0, 0};
  for (const core::Version& release : releases) {
    const lv2::Lv2Version v = lv2::lv2VersionOf(release);
    SCOPED_TRACE(std::to_string(release.minor) + "." + std::to_string(release.micro) + " gives " +
                 std::to_string(v.minor) + "." + std::to_string(v.micro));
    EXPECT_GT(v.minor, 0);
    EXPECT_EQ(v.minor % 2, 0);
    EXPECT_EQ(v.micro % 2, 0);
    EXPECT_TRUE(v.minor > previous.minor ||
                (v.minor == previous.minor && v.micro > previous.micro));
    previous = v;
  }
  EXPECT_EQ(lv2::lv2VersionOf({1, 0, 0}).minor, 2);
  EXPECT_EQ(lv2::lv2VersionOf({1, 0, 0}).micro, 0);
}

}  // namespace
}  // namespace tarnwick::testing
