// A real host's scanner on the built plug-in: Qtractor's, which reads a
// request line on its standard input, loads the file as Qtractor does and
// answers with one line per plug-in found:
//   CLAP|name|audio ins:outs|MIDI ins:outs|control ins:outs|flags|file|index|id
// It must list the effect by name with two audio inputs and two outputs and
// ten parameters.
//
// Where scripts/install-deps.sh installs the scanner (with Debian's qtractor
// package), and under CI, a missing scanner is a failure; elsewhere the test
// is skipped and says why.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "clap_host.h"
#include "core/identity.h"
#include "tests/support/packaged_tools.h"

namespace tarnwick::testing::clap {
namespace {

// Runs command with input on its standard input, giving its exit status and
// what it wrote on its standard output.
int run(const std::string& command, const std::string& input, std::string& output) {
  const std::filesystem::path request = std::filesystem::path(::testing::TempDir()) /
                                        ("clap_scan_request_" + std::to_string(::getpid()));
  {
    FILE* file = std::fopen(request.string().c_str(), "w");
    if (!file) return -1;
    std::fputs(input.c_str(), file);
    std::fclose(file);
  }
  FILE* pipe = popen((command + " < '" + request.string() + "' 2>/dev/null").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  std::filesystem::remove(request);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  for (std::string field; std::getline(stream, field, '|');) fields.push_back(field);
  return fields;
}

TEST(ClapScannerTest, ListsTheEffectWithItsPortsAndParameters) {
  const std::string scanner = TARNWICK_QTRACTOR_PLUGIN_SCANNER;
  if (scanner.empty()) {
    if (testing::packagedToolExpectedHere()) {
      FAIL() << "qtractor_plugin_scan not found; scripts/install-deps.sh installs it (qtractor)";
    }
    GTEST_SKIP() << "qtractor_plugin_scan (Debian's qtractor) not found";
  }
  const std::string file = ClapModule::path();
  std::string output;
  const int status = run(scanner, "CLAP:" + file + "\n", output);
  EXPECT_EQ(status, 0) << output;

  std::vector<std::vector<std::string>> found;
  std::stringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("CLAP|", 0) == 0) found.push_back(fieldsOf(line));
  }
  ASSERT_EQ(found.size(), 1u) << output;
  const std::vector<std::string>& fields = found[0];
  ASSERT_GE(fields.size(), 9u) << output;
  EXPECT_EQ(fields[1], core::kEffectName);
  EXPECT_EQ(fields[2], "2:2") << "audio inputs and outputs";
  EXPECT_EQ(fields[3], "0:0") << "MIDI inputs and outputs";
  EXPECT_EQ(fields[4], "10:0") << "parameters";
  EXPECT_EQ(std::filesystem::path(fields[6]), std::filesystem::path(file));
  EXPECT_EQ(fields[7], "0");
}

}  // namespace
}  // namespace tarnwick::testing::clap
