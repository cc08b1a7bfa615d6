// Frames per second of the reference chain and of each kernel this machine can
// run, on both paths, at several block sizes, at 44.1 kHz. After the table it
// prints, for the kernel the processor picks by default, the speed-up over the
// reference measured in the same run and the realtime factor of one stereo
// instance (frames per second / 44100).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "dsp/processor.h"

namespace {

using tarnwick::dsp::KernelChoice;
using tarnwick::dsp::ParameterValues;
using tarnwick::dsp::Processor;

constexpr float kRate = 44100.0f;
constexpr int kFramesPerIteration = 8192;
constexpr int kBlockSizes[] = {32, 128, 512, 4096};
constexpr int kPaths[] = {32, 64};
constexpr KernelChoice kChoices[] = {KernelChoice::Reference, KernelChoice::Sse2,
                                     KernelChoice::Avx2, KernelChoice::Avx512};

int benchRandom() { return std::rand(); }

template <typename Sample>
std::vector<Sample> noise(int frames, unsigned seed) {
  std::vector<Sample> v(frames);
  uint32_t s = seed;
  for (auto& x : v) {
    s = s * 1664525u + 1013904223u;
    x = static_cast<Sample>((static_cast<double>(s >> 8) / 8388608.0 - 1.0) * 0.5);
  }
  return v;
}

template <typename Sample>
void processorBenchmark(benchmark::State& st, KernelChoice choice, int block) {
  Processor processor(&benchRandom, choice);
  ParameterValues params;
  params.fill(0.7f);
  auto inL = noise<Sample>(kFramesPerIteration, 1), inR = noise<Sample>(kFramesPerIteration, 2);
  std::vector<Sample> outL(kFramesPerIteration), outR(kFramesPerIteration);
  for (auto _ : st) {
    for (int pos = 0; pos < kFramesPerIteration; pos += block) {
      const Sample* in[2] = {inL.data() + pos, inR.data() + pos};
      Sample* out[2] = {outL.data() + pos, outR.data() + pos};
      if constexpr (sizeof(Sample) == 4) {
        processor.processReplacing(in, out, block, kRate, params);
      } else {
        processor.processDoubleReplacing(in, out, block, kRate, params);
      }
    }
    benchmark::DoNotOptimize(outL.data());
    benchmark::ClobberMemory();
  }
  const double frames = static_cast<double>(st.iterations()) * kFramesPerIteration;
  st.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  st.counters["realtime_x"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

std::string benchmarkName(KernelChoice choice, int path, int block) {
  return std::string(tarnwick::dsp::kernels::kernelChoiceName(choice)) +
         "/path=" + std::to_string(path) + "/block=" + std::to_string(block);
}

// Keeps each run's frames per second for the summary (the median of the
// repetitions, with --benchmark_repetitions), and prints the table as usual.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const auto counter = run.counters.find("frames_per_s");
      if (counter == run.counters.end()) continue;
      // With --benchmark_report_aggregates_only only the aggregates come here.
      if (run.run_type == Run::RT_Iteration) {
        measured_[run.run_name.function_name].push_back(counter->second);
      } else if (run.aggregate_name == "median") {
        reportedMedian_[run.run_name.function_name] = counter->second;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> framesPerSecond() const {
    std::map<std::string, double> medians = reportedMedian_;
    for (auto [name, values] : measured_) {
      if (medians.count(name)) continue;
      std::sort(values.begin(), values.end());
      const size_t n = values.size();
      medians[name] = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
    return medians;
  }

 private:
  std::map<std::string, std::vector<double>> measured_;
  std::map<std::string, double> reportedMedian_;
};

void printSummary(const std::map<std::string, double>& fps) {
  const KernelChoice best = Processor(&benchRandom).kernel();
  auto lookup = [&](KernelChoice choice, int path, int block) {
    const auto it = fps.find(benchmarkName(choice, path, block));
    return it == fps.end() ? 0.0 : it->second;
  };
  std::printf("\nbest_kernel: %s\n", tarnwick::dsp::kernels::kernelChoiceName(best));
  for (int path : kPaths) {
    for (int block : kBlockSizes) {
      const double reference = lookup(KernelChoice::Reference, path, block);
      const double fast = lookup(best, path, block);
      if (reference > 0 && fast > 0) {
        std::printf("speedup_vs_reference block=%d path=%d: %.2f\n", block, path, fast / reference);
      }
    }
  }
  for (int path : kPaths) {
    for (int block : kBlockSizes) {
      const double fast = lookup(best, path, block);
      if (fast > 0) {
        std::printf("realtime_factor block=%d path=%d: %.1f\n", block, path, fast / kRate);
      }
    }
  }
  for (int block : kBlockSizes) {
    const double path32 = lookup(best, 32, block);
    const double path64 = lookup(best, 64, block);
    if (path32 > 0 && path64 > 0) {
      std::printf("path32_vs_path64 block=%d: %.3f\n", block, path32 / path64);
    }
  }
  for (KernelChoice choice : kChoices) {
    if (choice == KernelChoice::Reference || choice == best) continue;
    for (int path : kPaths) {
      for (int block : kBlockSizes) {
        const double reference = lookup(KernelChoice::Reference, path, block);
        const double other = lookup(choice, path, block);
        if (reference > 0 && other > 0) {
          std::printf("speedup_vs_reference kernel=%s block=%d path=%d: %.2f\n",
                      tarnwick::dsp::kernels::kernelChoiceName(choice), block, path,
                      other / reference);
        }
      }
    }
  }
  std::printf("instance_bytes: %zu\n", sizeof(Processor));
}

// The known-answer check a kernel passes before its first use (once per process).
void knownAnswerCheckBenchmark(benchmark::State& st, KernelChoice choice) {
  for (auto _ : st) benchmark::DoNotOptimize(tarnwick::dsp::kernels::passesKnownAnswerCheck(choice));
}

}  // namespace

int main(int argc, char** argv) {
  namespace kernels = tarnwick::dsp::kernels;
  // The first selection in a process runs the checks, with cold caches, as a
  // plug-in's first instance does.
  const auto selectionStart = std::chrono::steady_clock::now();
  const kernels::KernelSelection selection = kernels::kernelSelection();
  const std::chrono::duration<double, std::milli> selectionTime =
      std::chrono::steady_clock::now() - selectionStart;
  std::printf("kernel: %s\n", kernels::kernelSelectionText(selection).c_str());
  std::printf("kernel_selection_ms: %.3f\n", selectionTime.count());
  for (KernelChoice choice : kChoices) {
    const char* kernelName = kernels::kernelChoiceName(choice);
    if (choice != KernelChoice::Reference && Processor::kernelRunnable(choice)) {
      const std::string name = std::string("known_answer_check/") + kernelName;
      benchmark::RegisterBenchmark(name.c_str(), knownAnswerCheckBenchmark, choice)
          ->Unit(benchmark::kMicrosecond);
    }
    // A processor would run another kernel in place of one that is not proven.
    const kernels::KernelStatus status = kernels::kernelStatus(choice);
    if (status != kernels::KernelStatus::Proven) {
      std::fprintf(stderr, "kernel %s: %s, not measured\n", kernelName,
                   kernels::kernelStatusText(status));
      continue;
    }
    for (int path : kPaths) {
      for (int block : kBlockSizes) {
        const std::string name = benchmarkName(choice, path, block);
        if (path == 32) {
          benchmark::RegisterBenchmark(name.c_str(), processorBenchmark<float>, choice, block);
        } else {
          benchmark::RegisterBenchmark(name.c_str(), processorBenchmark<double>, choice, block);
        }
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printSummary(reporter.framesPerSecond());
  return 0;
}
