#pragma once
// What the tool tests of the plug-in formats check alike: lines in what the
// tool printed, two files' samples bit for bit, and a render through another
// format of our effect against the VST 2.4 module's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {

inline void expectLines(const std::string& text, const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

// The samples of two files, bit for bit (the files' bytes may differ: the
// two builds' float WAV headers differ in their chunks).
inline bool sameSamples(const std::filesystem::path& a, const std::filesystem::path& b) {
  const Audio x = readWav(a), y = readWav(b);
  if (x.sampleRate != y.sampleRate || x.channels.size() != y.channels.size()) return false;
  for (size_t c = 0; c < x.channels.size(); ++c) {
    if (x.channels[c].size() != y.channels[c].size()) return false;
    if (std::memcmp(x.channels[c].data(), y.channels[c].data(),
                    x.channels[c].size() * sizeof(double)) != 0)
      return false;
  }
  return x.frames() > 0;
}

// The commands the tool's help lists.
inline std::vector<std::string> commandsInHelp(const std::string& help) {
  std::vector<std::string> commands;
  const std::string heading = "\nSubcommands:\n";
  const size_t at = help.find(heading);
  if (at == std::string::npos) return commands;
  std::istringstream lines(help.substr(at + heading.size()));
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    commands.push_back(name);
  }
  return commands;
}

// The option names a help text lists ("-h,--help" as two).
inline std::vector<std::string> optionsInHelp(const std::string& help) {
  std::vector<std::string> names;
  for (const std::string& line : linesStartingWith(help, "  -")) {
    std::istringstream tag(line.substr(2, line.find(' ', 2) - 2));
    for (std::string name; std::getline(tag, name, ',');) names.push_back(name);
  }
  return names;
}

inline void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Renders the same file through our effect in another format (the plug-in
// at path) and through the VST 2.4 module, in 32-bit, in 64-bit and in
// 32-bit blocks of 300, with settings before the first frame and changes at
// frames inside calls (6007 is inside a block of 512 and of 300; two at one
// frame), and expects the same samples bit for bit.
inline void expectRendersLikeOurVst2(const std::string& plugin) {
  const std::vector<std::string> automation{
      "--set",         "hell=0.8",        "3=0.2",      "--automate",    "fizz=0.9@1000",
      "--automate",    "Satan=0.6@0.25s", "--automate", "Hell=0.1@6007", "--automate",
      "rarely=1@6007", "--automate",      "9=0@9000"};
  const struct {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {
      {"32-bit", {"--precision", "32"}},
      {"64-bit", {"--precision", "64"}},
      {"32-bit in blocks of 300", {"--block", "300"}},
  };
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(48000, 2, 24000), wav::Encoding::Float64);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options = c.options;
    options.insert(options.end(), automation.begin(), automation.end());
    auto render = [&](const std::string& out, const std::vector<std::string>& which) {
      std::vector<std::string> args{"render", (dir / "in.wav").string(), (dir / out).string(),
                                    "--quiet"};
      args.insert(args.end(), which.begin(), which.end());
      args.insert(args.end(), options.begin(), options.end());
      const ToolRun run = runTool(args);
      EXPECT_EQ(run.exitCode, 0) << run.err;
    };
    render("vst2.wav", {});
    render("other.wav", {"--plugin", plugin});
    EXPECT_EQ(readWav(dir / "vst2.wav").frames(), 24000);
    EXPECT_TRUE(sameSamples(dir / "vst2.wav", dir / "other.wav"))
        << plugin << ": the render differs from the VST 2.4 render";
  }
}

}  // namespace tarnwick::testing
