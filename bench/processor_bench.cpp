// Frames per second of the processor on both paths, and the realtime factor of one
// stereo instance at 44.1 kHz (frames per second / 44100).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "dsp/processor.h"

namespace {

using tarnwick::dsp::ParameterValues;
using tarnwick::dsp::Processor;

constexpr float kRate = 44100.0f;
constexpr int kFramesPerIteration = 8192;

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
void BM_Processor(benchmark::State& st) {
  const int block = static_cast<int>(st.range(0));
  Processor processor(&benchRandom);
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

}  // namespace

BENCHMARK(BM_Processor<float>)->Name("reference/path=32")->Arg(32)->Arg(512)->Arg(4096);
BENCHMARK(BM_Processor<double>)->Name("reference/path=64")->Arg(32)->Arg(512)->Arg(4096);

BENCHMARK_MAIN();
