#pragma once
// Whether a missing outside program that scripts/install-deps.sh installs
// (a real host's plug-in scanner) fails a test or only skips it: it fails
// under CI and on Debian, where the script installs it, and skips elsewhere.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarnwick::testing {

inline bool packagedToolExpectedHere() {
  const char* ci = std::getenv("CI");
  const bool underCi = ci && *ci && std::string(ci) != "false" && std::string(ci) != "0";
  return underCi || std::filesystem::exists("/etc/debian_version");
}

}  // namespace tarnwick::testing
