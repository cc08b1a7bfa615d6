// What a manifest costs beyond its renders: 2,000 short jobs (a tenth of a
// second each, 48 kHz stereo) from one manifest, rendered with as many
// workers as the process has cores, once as a plain batch of the same jobs
// and once as the manifest's render does it (the manifest read and checked,
// each job's settings its own, a journal line with the output's SHA-256 per
// job). The counters give the difference per job (goal: under 2 ms) and the
// journal's bytes per job; the pieces of it are timed apart too. The files
// are made in a folder of their own under /tmp and removed at the end.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/stereo_input.h"
#include "platform/sha256.h"
#include "platform/utf8_paths.h"
#include "render/batch.h"
#include "render/journal.h"
#include "render/manifest.h"
#include "render/manifest_run.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;

constexpr int kJobs = 2000;
constexpr int kInputs = 10;
constexpr int32_t kRate = 48000;
constexpr int64_t kFrames = kRate / 10;

int cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

struct Material {
  fs::path folder, manifest;
  render::RenderSettings settings;
};

Material& material() {
  static Material m = [] {
    Material made;
    char name[] = "/tmp/tarnwick-manifest-bench-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    made.folder = name;
    for (int f = 0; f < kInputs; ++f)
      bench::writeStereoWav((made.folder / ("in" + std::to_string(f) + ".wav")).string(), kRate,
                            SF_FORMAT_PCM_24, kFrames, [f](int64_t n, double& left, double& right) {
                              const double t = double(n) / kRate;
                              left = 0.4 * std::sin(6.283185307179586 * (110.0 + 20.0 * f) * t);
                              right = 0.3 * std::sin(6.283185307179586 * (170.0 + 30.0 * f) * t);
                            });
    made.manifest = made.folder / "jobs.jsonl";
    std::ofstream out(made.manifest);
    for (int j = 0; j < kJobs; ++j)
      out << R"({"in": "in)" << j % kInputs << R"(.wav", "out": "out/)" << j
          << R"(.wav", "set": {"Hell": )" << (j % 100) / 100.0 << R"(, "H Meat": 0.3}})"
          << "\n";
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

std::vector<render::ManifestJob> loaded() {
  Material& m = material();
  std::vector<render::ManifestJob> jobs =
      render::loadManifest(m.manifest.string(), m.settings, "");
  render::checkManifestParameters(m.manifest.string(), jobs, false);
  render::makeOutputFolders(jobs);
  return jobs;
}

// The same jobs as a batch with one set of settings: what the renders cost.
double plainSeconds(const std::vector<render::ManifestJob>& jobs) {
  std::vector<render::FileJob> plain;
  for (const render::ManifestJob& j : jobs) {
    plain.push_back(j.job);
    plain.back().settings.reset();
  }
  Quiet quiet;
  const auto start = Clock::now();
  render::renderBatch(plain, material().settings, cores(), quiet);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void manifestOverhead(benchmark::State& state) {
  Material& m = material();
  double plain = 0, manifest = 0;
  uintmax_t journalBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path journalPath = m.folder / "status.jsonl";
    fs::remove(journalPath);
    plain += plainSeconds(loaded());
    state.ResumeTiming();
    const auto start = Clock::now();
    {
      render::ManifestRun run;
      run.manifest = m.manifest.string();
      run.status = journalPath.string();
      run.workers = cores();
      run.settings = m.settings;
      Quiet quiet;
      render::runManifest(run, quiet);
    }
    manifest += std::chrono::duration<double>(Clock::now() - start).count();
    journalBytes = fs::file_size(journalPath);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["overhead_ms_per_job"] = (manifest - plain) / runs / kJobs * 1e3;
  state.counters["plain_ms_per_job"] = plain / runs / kJobs * 1e3;
  state.counters["journal_bytes_per_job"] = double(journalBytes) / kJobs;
  state.counters["workers"] = cores();
}

// The pieces apart: reading and checking the manifest (the plug-in loaded
// once), and a journal line with its output's digest.
void manifestCheck(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(loaded());
  state.counters["us_per_job"] =
      benchmark::Counter(kJobs, benchmark::Counter::kIsIterationInvariantRate |
                                    benchmark::Counter::kInvert);
}

void journalLineWithDigest(benchmark::State& state) {
  Material& m = material();
  const std::string output = (m.folder / "in0.wav").string();
  const fs::path journalPath = m.folder / "digest-status.jsonl";
  fs::remove(journalPath);
  render::JournalWriter journal(journalPath.string());
  render::JournalEntry e;
  e.input = output;
  e.output = output;
  e.result = "rendered";
  for (auto _ : state) {
    std::string error;
    e.sha256 = platform::fileSha256Hex(output, error);
    journal.write(e);
    ++e.job;
  }
}

BENCHMARK(manifestOverhead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(manifestCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(journalLineWithDigest)->Unit(benchmark::kMicrosecond);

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
