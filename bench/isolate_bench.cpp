// What rendering each file in a process of its own (render --isolate) costs
// against worker threads, through our VST 2.4 build on the same number of
// workers: two hundred stereo files of two seconds at 48 kHz, as one batch
// each way; and a child process's start and end alone (fork and wait, with
// the memory it shares with its parent), and a tiny file each way, whose
// difference is what a child adds to every file. Run it pinned to as many
// cores as workers (taskset -c 0-2 ... for 3) so that both ways get the same
// cores. The files are made in a folder of their own under /tmp and removed
// at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/stereo_input.h"
#include "platform/child_process.h"
#include "platform/utf8_paths.h"
#include "render/batch.h"
#include "render/isolated_batch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

constexpr int kFiles = 200;
constexpr int32_t kRate = 48000;
constexpr int64_t kFrames = 2 * kRate;
constexpr int kTinyFiles = 50;
constexpr int64_t kTinyFrames = 64;

struct Material {
  fs::path folder;
  std::vector<render::FileJob> jobs, tinyJobs;
  render::RenderSettings settings;
};

std::vector<render::FileJob> writeFiles(const fs::path& folder, const std::string& stem, int count,
                                        int64_t frames) {
  std::vector<render::FileJob> jobs;
  for (int f = 0; f < count; ++f) {
    const std::string name = stem + std::to_string(f) + ".wav";
    const std::string in = (folder / name).string();
    bench::writeStereoWav(in, kRate, SF_FORMAT_PCM_24, frames,
                          [f](int64_t n, double& left, double& right) {
                            const double t = double(n) / kRate;
                            left = 0.4 * std::sin(6.283185307179586 * (110.0 + f) * t);
                            right = 0.3 * std::sin(6.283185307179586 * (170.0 + 2.0 * f) * t);
                          });
    jobs.push_back({in, (folder / "out" / name).string(), {}, true});
  }
  return jobs;
}

Material& material() {
  static Material m = [] {
    Material made;
    char name[] = "/tmp/tarnwick-isolate-bench-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    made.folder = name;
    fs::create_directory(made.folder / "out");
    made.jobs = writeFiles(made.folder, "in", kFiles, kFrames);
    made.tinyJobs = writeFiles(made.folder, "tiny", kTinyFiles, kTinyFrames);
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

// Arguments: the workers, and 0 for threads or 1 for child processes.
void render(benchmark::State& state, const std::vector<render::FileJob>& jobs, int64_t frames) {
  Material& m = material();
  Quiet quiet;
  const int workers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (state.range(1) == 0)
      render::renderBatch(jobs, m.settings, workers, quiet);
    else
      render::renderIsolated(jobs, m.settings, workers, {}, quiet);
  }
  state.counters["frames/s"] = benchmark::Counter(double(jobs.size()) * double(frames),
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.counters["s/file"] =
      benchmark::Counter(double(jobs.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

void twoSecondFiles(benchmark::State& state) { render(state, material().jobs, kFrames); }

void tinyFiles(benchmark::State& state) { render(state, material().tinyJobs, kTinyFrames); }

// A child that does nothing: fork, its end, the wait and the shared memory.
void childStart(benchmark::State& state) {
  for (auto _ : state) {
    platform::ChildProcess child;
    std::string error;
    if (!child.start(
            4096, [](const platform::ChildLink&) { return 0; }, "", "", error))
      std::abort();
    while (child.end().kind == platform::ChildEnd::Running)
      platform::waitForChildren({&child}, 100);
  }
}

BENCHMARK(twoSecondFiles)
    ->ArgNames({"workers", "isolated"})
    ->ArgsProduct({{1, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(tinyFiles)
    ->ArgNames({"workers", "isolated"})
    ->ArgsProduct({{1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(childStart)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
