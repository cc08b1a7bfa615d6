// A real host's scanner on the built bundle: Ardour's, which loads the
// bundle's Linux module as Ardour does and lists what it finds. It must find
// the effect under its ID, name, vendor and sub-categories with two inputs
// and two outputs, and pass over the controller class.
//
// Where scripts/install-deps.sh installs the scanner (with Debian's ardour
// package), and under CI, a missing scanner is a failure; elsewhere the test
// is skipped and says why.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/identity.h"
#include "tests/support/packaged_tools.h"
#include "vst3_host.h"

namespace tarnwick::testing::vst3 {
namespace {

// Runs command, giving its exit status and everything it wrote.
int run(const std::string& command, std::string& output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST(Vst3ScannerTest, ListsTheEffectWithItsBuses) {
  const std::string scanner = TARNWICK_ARDOUR_VST3_SCANNER;
  if (scanner.empty()) {
    if (testing::packagedToolExpectedHere()) {
      FAIL() << "ardour-vst3-scanner not found; scripts/install-deps.sh installs it (ardour)";
    }
    GTEST_SKIP() << "ardour-vst3-scanner (Debian's ardour) not found";
  }
  // The scanner keeps a cache under the home folder; this run's goes to a
  // folder of its own, removed afterwards.
  const std::filesystem::path home =
      std::filesystem::path(::testing::TempDir()) / ("vst3_scanner_" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  const std::string libraries = std::filesystem::path(scanner).parent_path().string();
  std::string output;
  const int status =
      run("HOME=" + quoted(home.string()) + " XDG_CACHE_HOME=" + quoted((home / "cache").string()) +
              " LD_LIBRARY_PATH=" + quoted(libraries) + " " + quoted(scanner) + " -f -v " +
              quoted(TARNWICK_VST3_BUNDLE),
          output);
  std::filesystem::remove_all(home);

  ASSERT_EQ(status, 0) << output;
  const std::string name = core::kEffectName;
  const std::string expected[] = {
      "Class: 0 '" + name + "' 'Audio Module Class'",
      "Skipping non-effect class: Component Controller Class",
      "Found Plugin: " + name,
      std::string("uid=\"") + core::kVst3ComponentClassId + "\"",
      "name=\"" + name + "\"",
      std::string("vendor=\"") + core::kVendorName + "\"",
      "category=\"Fx|Dynamics|Stereo\"",
      std::string("version=\"") + core::kVersionText + "\"",
      "n_inputs=\"2\" n_outputs=\"2\" n_aux_inputs=\"0\" n_aux_outputs=\"0\"",
      "n_midi_inputs=\"0\" n_midi_outputs=\"0\"",
  };
  for (const std::string& line : expected) {
    EXPECT_NE(output.find(line), std::string::npos) << line << "\nin:\n" << output;
  }
  EXPECT_EQ(output.find("rror"), std::string::npos) << output;
}

}  // namespace
}  // namespace tarnwick::testing::vst3
