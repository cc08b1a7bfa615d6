// Generates a few seconds of stereo material with transients (a kick and hat
// pattern under a plucked chord) and writes it as demo-input.wav, for the
// demo to render through the plug-in with tarnwick.
//
//   tarnwick_demo [DIR]
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/decibels.h"

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 6.0;
constexpr double kPi = 3.14159265358979323846;

struct Stereo {
  std::vector<float> left, right;
};

Stereo makeDemoSignal() {
  const size_t frames = static_cast<size_t>(kSeconds * kRate);
  Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
  const double beat = 60.0 / 112.0;  // 112 beats per minute
  const double chord[] = {110.0, 164.81, 220.0, 277.18};
  uint32_t noise = 0x1234567u;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double inBeat = std::fmod(t, beat);
    const double inHalf = std::fmod(t + beat / 2, beat);
    const double inBar = std::fmod(t, 4 * beat);
    // A kick: a falling sine burst on every beat.
    const double kick = 0.7 * std::exp(-inBeat * 14.0) *
                        std::sin(2 * kPi * (50.0 + 90.0 * std::exp(-inBeat * 30.0)) * inBeat);
    // A hat: a short noise burst on the off-beats.
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    const double white = static_cast<double>(noise) / 2147483648.0 - 1.0;
    const double hat = 0.18 * std::exp(-inHalf * 60.0) * white;
    // A plucked chord at the start of every bar, spread across the channels.
    double left = 0.0, right = 0.0;
    for (int n = 0; n < 4; ++n) {
      const double pluck = 0.12 * std::exp(-inBar * (2.0 + n)) * std::sin(2 * kPi * chord[n] * t);
      left += pluck * (n % 2 ? 0.4 : 1.0);
      right += pluck * (n % 2 ? 1.0 : 0.4);
    }
    s.left[i] = static_cast<float>(kick + hat * 0.6 + left);
    s.right[i] = static_cast<float>(kick + hat + right);
  }
  return s;
}

bool writeWav(const std::string& path, const Stereo& s) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) {
    std::fprintf(stderr, "tarnwick_demo: cannot write %s: %s\n", path.c_str(),
                 sf_strerror(nullptr));
    return false;
  }
  std::vector<float> interleaved(s.left.size() * 2);
  for (size_t i = 0; i < s.left.size(); ++i) {
    interleaved[2 * i] = s.left[i];
    interleaved[2 * i + 1] = s.right[i];
  }
  const sf_count_t written =
      sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(s.left.size()));
  sf_close(f);
  return written == static_cast<sf_count_t>(s.left.size());
}

std::string levels(const std::vector<float>& v) {
  double peak = 0.0, sum = 0.0;
  for (float x : v) {
    peak = std::fmax(peak, std::fabs(static_cast<double>(x)));
    sum += static_cast<double>(x) * x;
  }
  char text[64];
  std::snprintf(text, sizeof text, "peak %.1f dBFS rms %.1f dBFS",
                tarnwick::analysis::peakDbfs(peak),
                tarnwick::analysis::rmsDbfs(sum / static_cast<double>(v.size())));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = ".";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf(
          "usage: tarnwick_demo [DIR]\n"
          "Writes DIR/demo-input.wav: 6 s of generated stereo material at 44.1 kHz.\n");
      return 0;
    }
    dir = argv[i];
  }
  const Stereo in = makeDemoSignal();
  if (!writeWav(dir + "/demo-input.wav", in)) return 1;
  std::printf("wrote %s/demo-input.wav: L %s, R %s\n", dir.c_str(), levels(in.left).c_str(),
              levels(in.right).c_str());
  return 0;
}
