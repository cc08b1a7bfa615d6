// Stereo frames per second the loudness meter and our own true-peak meter
// take, in blocks of 4096 frames, at 44.1 and 96 kHz; the realtime factor is
// frames per second over the rate. On Linux the loudness meter is libebur128
// with our gating; the Windows builds' meter is the peak meter alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "analysis/loudness_meter.h"
#include "analysis/peak_meter.h"

namespace {

constexpr int64_t kBlock = 4096;

std::vector<double> noise(int64_t frames) {
  std::vector<double> v(static_cast<size_t>(frames * 2));
  uint32_t s = 1;
  for (double& x : v) {
    s = s * 1664525u + 1013904223u;
    x = (static_cast<double>(s >> 8) / 8388608.0 - 1.0) * 0.3;
  }
  return v;
}

template <typename Meter>
void meterBenchmark(benchmark::State& st) {
  const auto rate = static_cast<int32_t>(st.range(0));
  const std::vector<double> block = noise(kBlock);
  Meter meter(2, rate);
  for (auto _ : st) {
    meter.add(block.data(), kBlock);
    benchmark::ClobberMemory();
  }
  const double frames = double(st.iterations()) * kBlock;
  st.counters["frames_per_second"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  st.counters["realtime_factor"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
}

BENCHMARK_TEMPLATE(meterBenchmark, tarnwick::analysis::LoudnessMeter)
    ->Name("loudness_meter")
    ->Arg(44100)
    ->Arg(96000);
BENCHMARK_TEMPLATE(meterBenchmark, tarnwick::analysis::PeakMeter)
    ->Name("peak_meter")
    ->Arg(44100)
    ->Arg(96000);

}  // namespace

BENCHMARK_MAIN();
