// The peak memory (ru_maxrss) of `tarnwick plot` beside this program on a
// pair of one-hour stereo 48 kHz files, which must stay under 64 MiB since
// plot reads each file as it goes and holds no more of it than one gain
// window. IN is a tone with hiss whose level steps up and down; OUT is it
// through a made-up effect (a soft clip and a gain that follows the steps),
// so that the picture has waveforms and a gain line to draw. The files are
// made in a folder of their own under /tmp (about 0.7 GB each) and removed
// at the end, with the picture. Run by hand:
//
//   build/linux/bin/tarnwick_plot_memory [HOURS]
//
// Exit status 1 if the plot fails or goes over the limit.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/child_memory.h"
#include "bench/stereo_input.h"

namespace {

namespace fs = std::filesystem;
using tarnwick::bench::ChildRun;
using tarnwick::bench::runChild;

constexpr int32_t kRate = 48000;
constexpr double kLimitMiB = 64.0;

// Frame n of IN, and of OUT when through.
void frame(int64_t n, bool through, double& left, double& right) {
  const double t = double(n) / kRate;
  const double level = std::fmod(t, 20.0) < 10.0 ? 0.5 : 0.1;  // steps every 10 s
  const uint32_t hash = static_cast<uint32_t>(n) * 2654435761u;
  const double hiss = 0.01 * (double(hash >> 8) / 8388608.0 - 1.0);
  left = level * std::sin(6.283185307179586 * 220.0 * t) + hiss;
  right = level * std::sin(6.283185307179586 * 330.0 * t) - hiss;
  if (through) {
    const double gain = level > 0.2 ? 0.8 : 1.6;
    left = std::tanh(gain * left);
    right = std::tanh(gain * right);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double hours = argc > 1 ? std::atof(argv[1]) : 1.0;
  if (!(hours > 0.0)) {
    std::fprintf(stderr, "usage: %s [HOURS]\n", argv[0]);
    return 2;
  }
  char name[] = "/tmp/tarnwick-plot-memory-XXXXXX";
  if (!mkdtemp(name)) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path folder = name;
  const int64_t frames = static_cast<int64_t>(hours * 3600.0 * kRate);
  for (const bool through : {false, true})
    tarnwick::bench::writeStereoWav(
        (folder / (through ? "out.wav" : "in.wav")).string(), kRate, SF_FORMAT_PCM_16, frames,
        [&](int64_t n, double& left, double& right) { frame(n, through, left, right); });
  const ChildRun plot =
      runChild(tarnwick::bench::toolBeside(),
               {"plot", (folder / "in.wav").string(), (folder / "out.wav").string(), "-o",
                (folder / "plot.png").string()});
  std::printf(
      "plot of two files of %.2f h of stereo 48 kHz 16-bit audio: peak %.1f MiB (limit %.0f "
      "MiB), %.1f s%s\n",
      hours, plot.peakMiB, kLimitMiB, plot.seconds, plot.ok ? "" : ", the plot FAILED");
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return plot.ok && plot.peakMiB < kLimitMiB ? 0 : 1;
}
