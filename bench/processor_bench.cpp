// Frames per second of the reference chain and of each kernel this machine can
// run, on both paths, at several block sizes, at 44.1 kHz. After the table it
// prints, for the kernel the processor picks by default, the speed-up over the
// reference measured in the same run and the realtime factor of one stereo
// instance (frames per second / 44100); then the core, its clock and peaks as
// measured, the reference chain's operations per frame as counted, the floors
// those give on this core, and each run's cycles per frame against its floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/core_calibration.h"
#include "bench/op_count.h"
#include "dsp/processor.h"

namespace {

using tarnwick::dsp::KernelChoice;
using tarnwick::dsp::ParameterValues;
using tarnwick::dsp::Processor;

// Measures processing speed and turns the timings into ratios and cycle counts. main registers one
// benchmark per proven kernel, path and block size, and processorBenchmark attaches frame-rate and
// clock counters to each run. CollectingReporter picks those counters up as the runs finish and
// reduces them to one median per benchmark. printSummary and printFloors then find the medians by
// rebuilding the same name with benchmarkName, so registration and lookup must share that
// function. Calibration brackets the runs, and the operation counts come from a separate pass over
// the same input.
constexpr float kRate = 44100.0f;
// Must be a multiple of every entry in kBlockSizes. The timed loop hands over a full block at each
// position, so 8192 with a block of 3000 would run past the buffers on the third call.
constexpr int kFramesPerIteration = 8192;
constexpr int kBlockSizes[] = {32, 128, 512, 4096};
// 32 stands for float buffers through processReplacing, 64 for double buffers through
// processDoubleReplacing.
constexpr int kPaths[] = {32, 64};
constexpr KernelChoice kChoices[] = {KernelChoice::Reference, KernelChoice::Sse2,
                                     KernelChoice::Avx2, KernelChoice::Avx512};

// Matches the RandomSource signature. Nothing here seeds rand, so the noise states a processor
// starts with depend on how many draws came before it.
int benchRandom() { return std::rand(); }

// Fills a buffer from a linear congruential generator that relies on 32-bit unsigned wrap-around.
// The same seed gives the same samples on each call, which lets the operation count use the input
// that was timed.
template <typename Sample>
std::vector<Sample> noise(int frames, unsigned seed) {
  std::vector<Sample> v(frames);
  uint32_t s = seed;
  for (auto& x : v) {
    s = s * 1664525u + 1013904223u;
    // The top 24 bits map to [-0.5, 0.5): 0 gives -0.5 and 8388608 gives 0. Each result is a
    // 24-bit fraction that a float holds exactly, so both paths get the same input values.
    x = static_cast<Sample>((static_cast<double>(s >> 8) / 8388608.0 - 1.0) * 0.5);
  }
  return v;
}

template <typename Sample>
void processorBenchmark(benchmark::State& st, KernelChoice choice, int block) {
  // Built outside the timed loop, so construction is not measured. Filter and envelope state
  // carries over from one iteration to the next.
  Processor processor(&benchRandom, choice);
  ParameterValues params;
  // 0.7 becomes a gain of (0.7 + 1.5) * 0.5 = 1.1 in computeBlockValues. Being above 1, it also
  // takes the blockPow branch for gainMax. countBenchmarkChain must use the same value for its
  // counts to describe these runs.
  params.fill(0.7f);
  auto inL = noise<Sample>(kFramesPerIteration, 1), inR = noise<Sample>(kFramesPerIteration, 2);
  // Separate output buffers keep the input intact. Processing in place would feed each iteration
  // the previous one's output.
  std::vector<Sample> outL(kFramesPerIteration), outR(kFramesPerIteration);
  // The core clock beside each run, for its cycles per frame.
  const double clockBefore = tarnwick::bench::measureCoreHz();
  for (auto _ : st) {
    for (int pos = 0; pos < kFramesPerIteration; pos += block) {
      const Sample* in[2] = {inL.data() + pos, inR.data() + pos};
      Sample* out[2] = {outL.data() + pos, outR.data() + pos};
      // The choice has to be made at compile time: the pointer types fit only one of the two
      // methods, and a plain if would not compile for either Sample.
      if constexpr (sizeof(Sample) == 4) {
        processor.processReplacing(in, out, block, kRate, params);
      } else {
        processor.processDoubleReplacing(in, out, block, kRate, params);
      }
    }
    // The outputs are never read, so these two calls make the writes count as observed and keep
    // the work from being optimised away.
    benchmark::DoNotOptimize(outL.data());
    benchmark::ClobberMemory();
  }
  const double frames = static_cast<double>(st.iterations()) * kFramesPerIteration;
  st.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  // kIsRate divides by the run's measured time, so this is seconds of audio per second: 44.1
  // million frames per second gives 1000.
  st.counters["realtime_x"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
  // Averages a reading from before the loop and one from after it, both outside the timed part.
  // Without a positive result the counter is left out, and the reporter then records no cycles for
  // the run.
  const double coreHz = (clockBefore + tarnwick::bench::measureCoreHz()) / 2;
  if (coreHz > 0) st.counters["core_ghz"] = coreHz * 1e-9;
}

std::string benchmarkName(KernelChoice choice, int path, int block) {
  // The result serves as a map key as well as a label, for example "<kernel>/path=32/block=128".
  return std::string(tarnwick::dsp::kernels::kernelChoiceName(choice)) +
         "/path=" + std::to_string(path) + "/block=" + std::to_string(block);
}

// Keeps each run's frames per second and cycles per frame for the summary (the
// median of the repetitions, with --benchmark_repetitions), and prints the
// table as usual.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // A run that ended in an error has no usable rate. It is still passed to the base class
      // below, so it shows in the table.
      if (run.error_occurred) continue;
      const auto fps = run.counters.find("frames_per_s");
      const auto ghz = run.counters.find("core_ghz");
      // The known-answer benchmarks set no frame rate and drop out here, which keeps them out of
      // the summary.
      if (fps == run.counters.end()) continue;
      std::vector<std::pair<const char*, double>> values = {{"frames_per_s", fps->second}};
      if (ghz != run.counters.end() && fps->second > 0) {
        // Clock over rate: 4 GHz at 20 million frames per second is 200 cycles per frame.
        values.push_back({"cycles_per_frame", ghz->second * 1e9 / fps->second});
      }
      for (const auto& [name, value] : values) {
        // With --benchmark_report_aggregates_only only the aggregates come here
        // (and the cycles are then the median clock's over the median rate's).
        if (run.run_type == Run::RT_Iteration) {
          measured_[name][run.run_name.function_name].push_back(value);
        } else if (run.aggregate_name == "median") {
          // Other aggregates, such as the mean and the deviation, are ignored. The key is the name
          // without an aggregate suffix, so it equals the key used for single repetitions.
          reportedMedian_[name][run.run_name.function_name] = value;
        }
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> framesPerSecond() const { return medians("frames_per_s"); }
  std::map<std::string, double> cyclesPerFrame() const { return medians("cycles_per_frame"); }

 private:
  // Starts from the medians the library reported and works out its own only for names that have
  // none.
  std::map<std::string, double> medians(const std::string& counter) const {
    const auto reported = reportedMedian_.find(counter);
    std::map<std::string, double> result;
    if (reported != reportedMedian_.end()) result = reported->second;
    const auto measured = measured_.find(counter);
    if (measured == measured_.end()) return result;
    // Taken by value on purpose: sorting needs a mutable copy, and this method is const.
    for (auto [name, values] : measured->second) {
      if (result.count(name)) continue;
      std::sort(values.begin(), values.end());
      const size_t n = values.size();
      // An odd count takes the middle value, an even one the mean of the middle two: 3, 5, 9, 11
      // gives 7. An entry is created only by push_back, so n is at least 1.
      result[name] = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
    return result;
  }

  // Both maps are keyed by counter name first, then by benchmark name.
  std::map<std::string, std::map<std::string, std::vector<double>>> measured_;
  std::map<std::string, std::map<std::string, double>> reportedMedian_;
};

void printSummary(const std::map<std::string, double>& fps) {
  // Constructed without a kernel choice, so this is the kernel a processor picks by itself.
  const KernelChoice best = Processor(&benchRandom).kernel();
  auto lookup = [&](KernelChoice choice, int path, int block) {
    const auto it = fps.find(benchmarkName(choice, path, block));
    // Zero means not measured, for instance when a filter excluded the benchmark. The callers test
    // for values above zero before dividing or printing.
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
      // Above 1 means the float path is the faster one.
      std::printf("path32_vs_path64 block=%d: %.3f\n", block, path32 / path64);
    }
  }
  for (KernelChoice choice : kChoices) {
    // The best kernel's speed-ups are already printed above, and the reference against itself
    // would be 1.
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
  // The size of the object alone; memory it might hold elsewhere would not be included.
  std::printf("instance_bytes: %zu\n", sizeof(Processor));
}

// Doubles per vector of each kernel.
int kernelWidth(KernelChoice choice) {
  switch (choice) {
    case KernelChoice::Sse2:
      return 2;
    case KernelChoice::Avx2:
      return 4;
    case KernelChoice::Avx512:
      return 8;
    // The reference chain lands here, as it works on one double at a time.
    default:
      return 1;
  }
}

void printOps(const char* what, const tarnwick::bench::OpCounts& ops) {
  std::printf(
      "  %s: %.1f multiplies, %.1f adds, %.1f divisions, %.1f comparisons, %.1f fabs, "
      "%.1f section-state stores, %.1f level stores; per block: %.0f multiplies, %.0f adds\n",
      what, ops.multiplies, ops.adds, ops.divisions, ops.comparisons, ops.signOps,
      ops.sectionStores, ops.levelStores, ops.blockMultiplies, ops.blockAdds);
}

// The counts on the benchmark's own input and parameters, from cleared state.
tarnwick::bench::ChainOpCounts countBenchmarkChain() {
  // Copies the state out before the temporary processor is destroyed at the end of this statement;
  // a reference would dangle.
  tarnwick::dsp::ProcessorState state = Processor(&benchRandom, KernelChoice::Reference).state();
  ParameterValues params;
  params.fill(0.7f);
  // Also writes the band gains into state, so it has to run before the chain is counted.
  const tarnwick::dsp::BlockValues block = Processor::computeBlockValues(kRate, params, state);
  // Same seeds and length as the timed runs. Doubles serve for both paths because the chain itself
  // works in double.
  auto left = noise<double>(kFramesPerIteration, 1), right = noise<double>(kFramesPerIteration, 2);
  return tarnwick::bench::countChain(state, block, left, right);
}

void printCalibrationLine(const char* what, double measured, double peak, bool known) {
  if (known && peak > 0) {
    const double fraction = measured / peak;
    // The tolerance applies in both directions: 1.95 against a peak of 2 is 97.5 % and within,
    // while 1.8 at 90 % and 2.2 at 110 % are both off.
    std::printf("  %-10s %.3f per cycle, peak %.0f: %.1f %% (%s)\n", what, measured, peak,
                100.0 * fraction,
                std::fabs(fraction - 1.0) <= 0.05 ? "within 5 %" : "off by more than 5 %");
  } else {
    std::printf("  %-10s %.3f per cycle\n", what, measured);
  }
}

// The calibrations before and after the benchmarks.
void printCalibration(const tarnwick::bench::CorePeak& peak,
                      const tarnwick::bench::Calibration& before,
                      const tarnwick::bench::Calibration& after) {
  std::printf("core_clock_ghz: %.4f before, %.4f after the benchmarks (integer add chain)\n",
              before.coreHz * 1e-9, after.coreHz * 1e-9);
  for (const auto* c : {&before, &after}) {
    std::printf("throughput %s the benchmarks, 8 independent chains each, 8 + 8 mixed:\n",
                c == &before ? "before" : "after");
    // The peak arrays are indexed by the base-2 logarithm of the doubles per vector: 1 for xmm
    // with two, 2 for ymm with four, 3 for zmm with eight.
    printCalibrationLine("xmm add", c->xmm.adds, peak.adds[1], peak.known);
    printCalibrationLine("xmm mul", c->xmm.multiplies, peak.multiplies[1], peak.known);
    printCalibrationLine("xmm mixed", c->xmm.mixed, peak.mixed[1], peak.known);
    // A rate of zero leaves the whole group out, and the zmm group below follows the same rule.
    if (c->ymm.adds > 0) {
      printCalibrationLine("ymm add", c->ymm.adds, peak.adds[2], peak.known);
      printCalibrationLine("ymm mul", c->ymm.multiplies, peak.multiplies[2], peak.known);
      printCalibrationLine("ymm mixed", c->ymm.mixed, peak.mixed[2], peak.known);
    }
    if (c->zmm.adds > 0) {
      printCalibrationLine("zmm add", c->zmm.adds, peak.adds[3], peak.known);
      printCalibrationLine("zmm mul", c->zmm.multiplies, peak.multiplies[3], peak.known);
      printCalibrationLine("zmm mixed", c->zmm.mixed, peak.mixed[3], peak.known);
    }
  }
}

void printFloors(const tarnwick::bench::CpuIdentity& cpu, const tarnwick::bench::CorePeak& peak,
                 const tarnwick::bench::ChainOpCounts& counts,
                 const tarnwick::bench::PartOpCounts& parts,
                 const std::map<std::string, double>& fps,
                 const std::map<std::string, double>& cyclesPerFrame) {
  std::printf(
      "\nops_per_frame (reference chain, %d steady and %d closing frames of the benchmark's "
      "input):\n",
      counts.steadyFrames, counts.closingFrames);
  printOps("steady", counts.steady);
  std::printf("  steady spread: %.0f to %.0f multiplies, %.0f to %.0f adds (the sine's branch)\n",
              counts.steadyMultipliesMin, counts.steadyMultipliesMax, counts.steadyAddsMin,
              counts.steadyAddsMax);
  printOps("closing", counts.closing);
  printOps("one section", parts.section);
  printOps("one envelope", parts.envelope);
  printOps("one stage gain, small sine branch", parts.gainSmallBranch);
  printOps("one stage gain, large sine branch", parts.gainLargeBranch);

  std::printf("\nfloors (cycles per steady frame) for %s:", peak.name);
  if (!peak.known) std::printf(" no peaks known for this core");
  for (int width : {1, 2, 4, 8}) {
    const tarnwick::bench::Floor f = tarnwick::bench::floorAt(peak, counts.steady, width);
    // A floor of zero or less means there is none to show for this width.
    if (f.arithmetic <= 0) continue;
    std::printf(" %d-wide %.0f", width, f.arithmetic);
    if (f.withStores > 0) std::printf(" (%.0f with the stores)", f.withStores);
  }
  std::printf("\n");

  // Without cycles there is nothing to hold against the floors, so only the table below is
  // skipped.
  if (cyclesPerFrame.empty()) return;
  double widest = 0;
  for (int width : {1, 2, 4, 8}) {
    const tarnwick::bench::Floor f = tarnwick::bench::floorAt(peak, counts.steady, width);
    const double best = f.withStores > 0 ? f.withStores : f.arithmetic;
    // Despite its name this keeps the lowest floor of all widths, preferring the figure with
    // stores where there is one. Floors of 400, 200, 100 and 110 give 100; zero means none was
    // found.
    if (best > 0 && (widest == 0 || best < widest)) widest = best;
  }
  std::printf("\nfloor_fraction on %s (%s), cycles from the clock measured beside each run:\n",
              cpu.model.c_str(), peak.name);
  std::printf("%-10s %5s %6s %12s %13s %8s %9s %11s %9s\n", "kernel", "path", "block", "frames/s",
              "cycles/frame", "floor", "of floor", "with stores", "of widest");
  for (KernelChoice choice : kChoices) {
    for (int path : kPaths) {
      for (int block : kBlockSizes) {
        const std::string name = benchmarkName(choice, path, block);
        const auto it = fps.find(name);
        const auto cyclesIt = cyclesPerFrame.find(name);
        // Leaves out combinations that were not run or had no clock reading, and keeps the
        // divisions below away from zero.
        if (it == fps.end() || cyclesIt == cyclesPerFrame.end() || cyclesIt->second <= 0) continue;
        const double cycles = cyclesIt->second;
        // Held against the floor for this kernel's own vector width, while the last column uses
        // the lowest floor of any width.
        const tarnwick::bench::Floor f =
            tarnwick::bench::floorAt(peak, counts.steady, kernelWidth(choice));
        std::printf("%-10s %5d %6d %12.0f %13.0f", tarnwick::dsp::kernels::kernelChoiceName(choice),
                    path, block, it->second, cycles);
        if (f.arithmetic > 0) {
          // The share of the measured cycles that the floor accounts for: a floor of 150 against
          // 200 measured cycles is 75 %, and 100 % would mean running at the floor.
          std::printf(" %8.0f %8.1f%%", f.arithmetic, 100.0 * f.arithmetic / cycles);
        } else {
          // The dash is one character wider than the number's field because the number is followed
          // by a percent sign; this keeps the columns aligned. The two branches below do the same.
          std::printf(" %8s %9s", "-", "-");
        }
        if (f.withStores > 0) {
          std::printf(" %10.1f%%", 100.0 * f.withStores / cycles);
        } else {
          std::printf(" %11s", "-");
        }
        if (widest > 0) {
          std::printf(" %8.1f%%", 100.0 * widest / cycles);
        } else {
          std::printf(" %9s", "-");
        }
        std::printf("\n");
      }
    }
  }
}

// The known-answer check a kernel passes before its first use (once per process).
void knownAnswerCheckBenchmark(benchmark::State& st, KernelChoice choice) {
  for (auto _ : st)
    benchmark::DoNotOptimize(tarnwick::dsp::kernels::passesKnownAnswerCheck(choice));
}

}  // namespace

int main(int argc, char** argv) {
  namespace kernels = tarnwick::dsp::kernels;
  // The first selection in a process runs the checks, with cold caches, as a
  // plug-in's first instance does.
  const auto selectionStart = std::chrono::steady_clock::now();
  // Must stay ahead of anything that constructs a Processor or asks for a kernel's status, or the
  // time taken would no longer be that of a first selection.
  const kernels::KernelSelection selection = kernels::kernelSelection();
  const std::chrono::duration<double, std::milli> selectionTime =
      std::chrono::steady_clock::now() - selectionStart;
  std::printf("kernel: %s\n", kernels::kernelSelectionText(selection).c_str());
  std::printf("kernel_selection_ms: %.3f\n", selectionTime.count());
  for (KernelChoice choice : kChoices) {
    const char* kernelName = kernels::kernelChoiceName(choice);
    // Registered before the status test below, so a kernel that can run but is not proven still
    // has its check timed.
    if (choice != KernelChoice::Reference && Processor::kernelRunnable(choice)) {
      const std::string name = std::string("known_answer_check/") + kernelName;
      benchmark::RegisterBenchmark(name.c_str(), knownAnswerCheckBenchmark, choice)
          ->Unit(benchmark::kMicrosecond);
    }
    // A processor would run another kernel in place of one that is not proven.
    const kernels::KernelStatus status = kernels::kernelStatus(choice);
    // A kernel skipped here has no entry in the reporter's maps, so the summary and the floor
    // table leave it out as well.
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
  // Repetitions take turns with the other benchmarks' unless asked otherwise,
  // so that a change in the machine's load or clock is spread over all of them.
  std::vector<char*> args(argv, argv + argc);
  // A writable array, since the argument vector holds char pointers and a string literal cannot be
  // bound to one.
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  const bool interleavingGiven = std::any_of(args.begin(), args.end(), [](const char* a) {
    // Compares just the 38 characters of the flag's name, so a caller's =false counts as given too
    // and is respected.
    return std::strncmp(a, "--benchmark_enable_random_interleaving", 38) == 0;
  });
  // Goes right after the program name, which has to stay first.
  if (!interleavingGiven) args.insert(args.begin() + 1, interleave);
  // Taken before the null terminator is added, since an argument count does not include it.
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  // Removes the flags it recognises and lowers count to match, so whatever remains after the
  // program name is unknown and ends the program before any measuring.
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  const tarnwick::bench::CpuIdentity cpu = tarnwick::bench::identifyCpu();
  const tarnwick::bench::CorePeak peak =
      tarnwick::bench::corePeak(cpu.vendor, cpu.family, cpu.modelNumber);
  constexpr int kCalibrationRounds = 7;
  constexpr double kCalibrationSeconds = 0.01;
  const tarnwick::bench::Calibration before =
      tarnwick::bench::calibrate(kCalibrationRounds, kCalibrationSeconds);
  double load[3] = {};
  // Read before the benchmarks, so that their own load does not dominate the figures. The call
  // returns how many averages it filled in, or -1 on failure, hence the test for 3 before
  // printing.
  const int loads = getloadavg(load, 3);

  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Repeats the first calibration with the same settings, so a difference between the two points
  // to a change in the core's speed during the runs.
  const tarnwick::bench::Calibration after =
      tarnwick::bench::calibrate(kCalibrationRounds, kCalibrationSeconds);
  printSummary(reporter.framesPerSecond());

  std::printf("\ncpu: %s (%s family %u model 0x%02x)\n", cpu.model.c_str(), cpu.vendor.c_str(),
              cpu.family, cpu.modelNumber);
  if (loads == 3) std::printf("load_average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  if (before.available && after.available) printCalibration(peak, before, after);
  // Runs the counting pass here, after all timing is over, so it cannot disturb the measurements.
  printFloors(cpu, peak, countBenchmarkChain(), tarnwick::bench::countParts(),
              reporter.framesPerSecond(), reporter.cyclesPerFrame());
  return 0;
}
