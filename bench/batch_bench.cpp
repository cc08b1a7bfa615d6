// Frames per second of a batch of renders through our VST 2.4 build: twenty
// stereo files of two seconds at 48 kHz, rendered one after another each as
// a batch of its own (what as many single renders do, less their process
// starts), and as one batch with 1, 2, 4 and 8 workers. The files are made
// in a folder of their own under /tmp and removed at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/stereo_input.h"
#include "platform/utf8_paths.h"
#include "render/batch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

constexpr int kFiles = 20;
constexpr int32_t kRate = 48000;
constexpr int64_t kFrames = 2 * kRate;

struct Material {
  fs::path folder;
  std::vector<render::FileJob> jobs;
  render::RenderSettings settings;
};

Material& material() {
  static Material m = [] {
    Material made;
    char name[] = "/tmp/tarnwick-batch-bench-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    made.folder = name;
    fs::create_directory(made.folder / "out");
    for (int f = 0; f < kFiles; ++f) {
      const std::string in = (made.folder / ("in" + std::to_string(f) + ".wav")).string();
      bench::writeStereoWav(in, kRate, SF_FORMAT_PCM_24, kFrames,
                            [f](int64_t n, double& left, double& right) {
                              const double t = double(n) / kRate;
                              left = 0.4 * std::sin(6.283185307179586 * (110.0 + 20.0 * f) * t);
                              right = 0.3 * std::sin(6.283185307179586 * (170.0 + 30.0 * f) * t);
                            });
      made.jobs.push_back(
          {in, (made.folder / "out" / ("in" + std::to_string(f) + ".wav")).string(), {}});
    }
    made.settings.pluginPath =
        platform::directoryOf(platform::executablePath()) + "/" TARNWICK_PLUGIN_FILE_NAME;
    return made;
  }();
  return m;
}

struct Quiet : render::BatchListener {
  void finished(const render::FileResult& result) override {
    if (!result.succeeded()) std::abort();
  }
};

void singleRenders(benchmark::State& state) {
  Material& m = material();
  Quiet quiet;
  for (auto _ : state)
    for (const render::FileJob& job : m.jobs) render::renderBatch({job}, m.settings, 1, quiet);
  state.counters["frames/s"] =
      benchmark::Counter(double(kFiles * kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

void batch(benchmark::State& state) {
  Material& m = material();
  Quiet quiet;
  for (auto _ : state)
    render::renderBatch(m.jobs, m.settings, static_cast<int>(state.range(0)), quiet);
  state.counters["frames/s"] =
      benchmark::Counter(double(kFiles * kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(singleRenders)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(batch)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(material().folder, ignored);
  return 0;
}
