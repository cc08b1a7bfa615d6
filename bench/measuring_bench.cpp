// What measuring costs a render, and how true the faster true peak is.
//
//   taskset -c 7 build/linux/bin/tarnwick_measuring_bench [ROUNDS]
//
// The demo's input (made by tarnwick_demo, beside this program, in a folder
// of its own under /tmp, removed at the end) is rendered through our VST 2.4
// build at block 512, ROUNDS times (default 40) each way in turns: measuring
// IN's and OUT's loudness and peaks as render does, measuring none
// (--no-loudness), and measuring on a second thread fed by a lock-free ring
// (what render does where each file has a core to spare).
// The times are the render's own (from the first block until OUT is complete,
// as the summary line gives them); their medians and ratios are printed, and
// what the meters cost per second of audio, the part libebur128's K-weighting
// takes and the part our peak meter takes.
//
// Then the true peak: our meter and libebur128's true-peak mode against a 32
// times oversampled reference on sines across the band at random phases, at
// 44.1 and 48 kHz, and on pink noise.
#include <ebur128.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "analysis/loudness_meter.h"
#include "analysis/peak_meter.h"
#include "bench/core_calibration.h"
#include "files/audio_file.h"
#include "platform/utf8_paths.h"
#include "render/batch.h"
#include "tests/analysis/oversampled_reference.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct Audio {
  int channels = 0;
  int32_t rate = 0;
  std::vector<double> samples;  // interleaved
  int64_t frames() const { return static_cast<int64_t>(samples.size()) / channels; }
};

Audio readAudio(const std::string& path) {
  std::string error;
  auto reader = files::openAudio(path, error);
  if (!reader) {
    std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), error.c_str());
    std::exit(1);
  }
  Audio a{reader->channels(), reader->sampleRate(), {}};
  std::vector<double> block(static_cast<size_t>(4096 * a.channels));
  for (int64_t got; (got = reader->read(block.data(), 4096)) > 0;)
    a.samples.insert(a.samples.end(), block.begin(), block.begin() + got * a.channels);
  return a;
}

struct Timed : render::BatchListener {
  double seconds = 0;
  void finished(const render::FileResult& result) override {
    if (!result.succeeded()) {
      std::fprintf(stderr, "render failed: %s\n", result.error.c_str());
      std::exit(1);
    }
    seconds = result.seconds;
  }
};

// Seconds a meter takes for the whole of a, in blocks of 512 frames.
template <typename Add>
double meterSeconds(const Audio& a, Add add) {
  const auto started = Clock::now();
  for (int64_t done = 0; done < a.frames(); done += 512)
    add(a.samples.data() + done * a.channels, std::min<int64_t>(512, a.frames() - done));
  return std::chrono::duration<double>(Clock::now() - started).count();
}

void renderCosts(const fs::path& folder, int rounds) {
  const std::string bin = platform::directoryOf(platform::executablePath());
  const std::string make = "'" + bin + "/tarnwick_demo' '" + folder.string() + "' >/dev/null";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "cannot make the demo's input with %s\n", make.c_str());
    std::exit(1);
  }
  const render::FileJob job{
      (folder / "demo-input.wav").string(), (folder / "demo-output.wav").string(), {}};
  render::RenderSettings measuring;
  measuring.pluginPath = bin + "/" TARNWICK_PLUGIN_FILE_NAME;
  measuring.block = 512;
  render::RenderSettings unmeasured = measuring, threaded = measuring;
  unmeasured.measureLoudness = false;
  threaded.meterOnSecondThread = true;

  const render::RenderSettings* kinds[] = {&measuring, &unmeasured, &threaded};
  const char* names[] = {"measuring", "no_loudness", "measuring_on_a_second_thread"};
  std::vector<double> times[3];
  Timed timed;
  for (int round = 0; round < rounds + 2; ++round) {
    for (int k = 0; k < 3; ++k) {
      render::renderBatch({job}, *kinds[k], 1, timed);
      if (round >= 2) times[k].push_back(timed.seconds);  // the first two warm up
    }
  }
  const Audio in = readAudio(job.input);
  const double audioSeconds = double(in.frames()) / in.rate;
  std::printf("render of the demo (%.2f s at %d Hz, block 512), %d rounds, medians:\n",
              audioSeconds, in.rate, rounds);
  for (int k = 0; k < 3; ++k)
    std::printf("  %-30s %8.3f ms  %6.1fx realtime\n", names[k], median(times[k]) * 1e3,
                audioSeconds / median(times[k]));
  const double bare = median(times[1]);
  std::printf("ratio measuring/no_loudness: %.3f (goal at most 1.1)\n", median(times[0]) / bare);
  std::printf("ratio measuring_on_a_second_thread/no_loudness: %.3f\n", median(times[2]) / bare);

  // The meters alone on the demo's IN and OUT, per second of audio.
  const Audio out = readAudio(job.output);
  std::vector<double> whole, kWeighting, peaks;
  for (int round = 0; round < rounds; ++round) {
    double w = 0, k = 0, p = 0;
    for (const Audio* a : {&in, &out}) {
      analysis::LoudnessMeter meter(a->channels, a->rate);
      w += meterSeconds(*a, [&](const double* s, int64_t n) { meter.add(s, n); });
      ebur128_state* state = ebur128_init(static_cast<unsigned>(a->channels),
                                          static_cast<unsigned long>(a->rate), EBUR128_MODE_M);
      k += meterSeconds(*a, [&](const double* s, int64_t n) {
        ebur128_add_frames_double(state, s, static_cast<size_t>(n));
      });
      ebur128_destroy(&state);
      analysis::PeakMeter peakMeter(a->channels, a->rate);
      p += meterSeconds(*a, [&](const double* s, int64_t n) { peakMeter.add(s, n); });
    }
    whole.push_back(w);
    kWeighting.push_back(k);
    peaks.push_back(p);
  }
  std::printf(
      "the meters of IN and OUT per second of audio: %.3f ms (libebur128's K-weighting %.3f ms, "
      "our peak meter %.3f ms); the render without them %.3f ms\n",
      median(whole) / audioSeconds * 1e3, median(kWeighting) / audioSeconds * 1e3,
      median(peaks) / audioSeconds * 1e3, bare / audioSeconds * 1e3);
}

double db(double linear) { return 20.0 * std::log10(linear); }

double libebur128TruePeak(const Audio& a) {
  ebur128_state* state = ebur128_init(static_cast<unsigned>(a.channels),
                                      static_cast<unsigned long>(a.rate), EBUR128_MODE_TRUE_PEAK);
  ebur128_add_frames_double(state, a.samples.data(), static_cast<size_t>(a.frames()));
  double peak = 0;
  for (int c = 0; c < a.channels; ++c) {
    double v = 0;
    ebur128_true_peak(state, static_cast<unsigned>(c), &v);
    peak = std::max(peak, v);
  }
  ebur128_destroy(&state);
  return peak;
}

void truePeakAccuracy() {
  std::printf("true peak against the 32x reference, dB (meter - reference):\n");
  std::printf("  %-28s %6s %9s %9s %9s %9s\n", "signals", "rate", "ours min", "ours max",
              "ebur min", "ebur max");
  std::mt19937 generator(5);
  std::uniform_real_distribution<double> phase(0.0, 6.283185307179586);
  for (const int32_t rate : {44100, 48000}) {
    for (const double top : {0.25, 0.45}) {
      double lowest = INFINITY, highest = -INFINITY, eburLowest = INFINITY, eburHighest = -INFINITY;
      const int count = 40;
      for (int i = 0; i < count; ++i) {
        // Sines from 50 Hz up to top of the rate, evenly on a log scale.
        const double frequency = 50.0 * std::pow(rate * top / 50.0, double(i) / (count - 1));
        const double start = phase(generator);
        Audio a{1, rate, {}};
        const int frames = 2400, fade = 480;
        for (int n = 0; n < frames; ++n) {
          const double edge = std::min(1.0, double(std::min(n, frames - 1 - n)) / fade);
          a.samples.push_back(0.5 * (0.5 - 0.5 * std::cos(3.141592653589793 * edge)) *
                              std::sin(6.283185307179586 * frequency * n / rate + start));
        }
        const double reference = db(testing::referenceTruePeak(a.samples.data(), 1, frames));
        analysis::PeakMeter meter(1, rate);
        meter.add(a.samples.data(), frames);
        const double ours = db(meter.truePeak()) - reference;
        const double theirs = db(libebur128TruePeak(a)) - reference;
        lowest = std::min(lowest, ours);
        highest = std::max(highest, ours);
        eburLowest = std::min(eburLowest, theirs);
        eburHighest = std::max(eburHighest, theirs);
      }
      std::printf("  %-28s %6d %+9.4f %+9.4f %+9.4f %+9.4f\n",
                  top == 0.25 ? "40 sines, 50 Hz to rate/4" : "40 sines, 50 Hz to 0.45 rate", rate,
                  lowest, highest, eburLowest, eburHighest);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  const bench::CpuIdentity cpu = bench::identifyCpu();
  cpu_set_t cores;
  CPU_ZERO(&cores);
  sched_getaffinity(0, sizeof cores, &cores);
  std::printf("cpu: %s (%s family %u model %u), %d core(s) for this process\n", cpu.model.c_str(),
              cpu.vendor.c_str(), cpu.family, cpu.modelNumber, CPU_COUNT(&cores));
  char name[] = "/tmp/tarnwick-measuring-bench-XXXXXX";
  if (!mkdtemp(name)) return 1;
  renderCosts(name, rounds);
  std::error_code ignored;
  fs::remove_all(name, ignored);
  truePeakAccuracy();
  return 0;
}
