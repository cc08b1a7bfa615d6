// The peak memory (ru_maxrss) of `tarnwick render` beside this program: one
// hour of stereo 48 kHz audio with -j 1, which must stay under 64 MiB since
// nothing holds a whole file, and what each further worker adds, from four
// two-minute files with -j 1 and -j 4. The inputs are made in a folder of
// their own under /tmp (about 0.7 GB for the hour, as much again for its
// output) and removed at the end. Run by hand:
//
//   build/linux/bin/tarnwick_render_memory [HOURS]
//
// Exit status 1 if the hour's render fails or goes over the limit.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/child_memory.h"
#include "bench/stereo_input.h"

namespace {

namespace fs = std::filesystem;
using tarnwick::bench::ChildRun;
using tarnwick::bench::runChild;

constexpr int32_t kRate = 48000;
constexpr double kLimitMiB = 64.0;

void writeInput(const fs::path& path, int64_t frames) {
  uint32_t noise = 1;
  tarnwick::bench::writeStereoWav(
      path.string(), kRate, SF_FORMAT_PCM_16, frames, [&](int64_t n, double& left, double& right) {
        const double t = double(n) / kRate;
        noise = noise * 1664525u + 1013904223u;
        const double hiss = 0.02 * (double(noise >> 8) / 8388608.0 - 1.0);
        left = 0.4 * std::sin(6.283185307179586 * 220.0 * t) + hiss;
        right = 0.3 * std::sin(6.283185307179586 * 330.0 * t) - hiss;
      });
}

}  // namespace

int main(int argc, char** argv) {
  const double hours = argc > 1 ? std::atof(argv[1]) : 1.0;
  if (!(hours > 0.0)) {
    std::fprintf(stderr, "usage: %s [HOURS]\n", argv[0]);
    return 2;
  }
  const std::string tool = tarnwick::bench::toolBeside();
  char name[] = "/tmp/tarnwick-render-memory-XXXXXX";
  if (!mkdtemp(name)) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path folder = name;
  fs::create_directory(folder / "out");

  writeInput(folder / "long.wav", static_cast<int64_t>(hours * 3600.0 * kRate));
  const ChildRun hour = runChild(tool, {"render", (folder / "long.wav").string(), "-o",
                                        (folder / "out").string(), "-j", "1", "--quiet"});
  std::printf(
      "-j 1, %.2f h of stereo 48 kHz 16-bit audio: peak %.1f MiB (limit %.0f MiB), %.1f s%s\n",
      hours, hour.peakMiB, kLimitMiB, hour.seconds, hour.ok ? "" : ", the render FAILED");
  fs::remove(folder / "out" / "long.wav");

  // Four names of one two-minute file.
  writeInput(folder / "short.wav", 120 * kRate);
  std::vector<std::string> inputs;
  for (int i = 1; i <= 4; ++i) {
    const fs::path link = folder / ("short" + std::to_string(i) + ".wav");
    fs::create_hard_link(folder / "short.wav", link);
    inputs.push_back(link.string());
  }
  auto batch = [&](const char* workers) {
    std::vector<std::string> args{"render"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), {"-o", (folder / "out").string(), "-j", workers, "--quiet"});
    return runChild(tool, args);
  };
  const ChildRun one = batch("1"), four = batch("4");
  std::printf(
      "4 files of 2 min: -j 1 peak %.1f MiB, -j 4 peak %.1f MiB: %.1f MiB per further worker\n",
      one.peakMiB, four.peakMiB, (four.peakMiB - one.peakMiB) / 3.0);

  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return hour.ok && one.ok && four.ok && hour.peakMiB < kLimitMiB ? 0 : 1;
}
