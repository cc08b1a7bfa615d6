// Every kernel built into this program against the reference chain: random
// parameters, sample rates, input and block splits on both paths, comparing the
// output bytes and the whole state after every call.
//
// The scenarios come from a seed: TARNWICK_KERNEL_SEED=<n> in the environment
// replays a run (the default is fixed, so runs are reproducible as they stand),
// TARNWICK_KERNEL_SCENARIOS=<n> runs more of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dsp/processor.h"

namespace tarnwick::dsp {

// For gtest's messages: the kernel's name rather than its bytes.
void PrintTo(KernelChoice choice, std::ostream* os) { *os << kernels::kernelChoiceName(choice); }

namespace {

uint64_t environmentNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// Replays two noise draws for construction.
struct Draws {
  static inline int values[2];
  static inline int next_ = 0;
  static int next() { return values[next_++ % 2]; }
  static void set(int a, int b) {
    values[0] = a;
    values[1] = b;
    next_ = 0;
  }
};

class Scenario {
 public:
  explicit Scenario(uint64_t seed) : rng_(seed) {}

  float parameter() {
    const double pick = uniform(0, 1);
    if (pick < 0.80) return static_cast<float>(uniform(0, 1));
    if (pick < 0.93) return static_cast<float>(uniform(-3, 4));
    const float special[] = {0.0f, 1.0f, -1.5f, 40.0f, 1e30f, -1e30f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    return special[index(std::size(special))];
  }

  ParameterValues parameters() {
    ParameterValues p;
    // Often all at one value: the default and the extremes are where the law
    // has its edges.
    if (uniform(0, 1) < 0.2) {
      p.fill(index(3) * 0.5f);
    } else {
      for (float& v : p) v = parameter();
    }
    return p;
  }

  float sampleRate() {
    const float rates[] = {44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f, 32000.0f,
                           25200.0f, 25199.0f, 22050.0f, 11025.0f, 8000.0f, 30.0f,
                           0.0f,     -44100.0f};
    if (uniform(0, 1) < 0.3) return static_cast<float>(uniform(1000, 250000));
    return rates[index(std::size(rates))];
  }

  // Stretches of one kind of material each, different on the two channels.
  template <typename Sample>
  void fill(std::vector<Sample>& v) {
    for (size_t pos = 0; pos < v.size();) {
      const size_t length = std::min(v.size() - pos, 1 + index(400));
      const int kind = static_cast<int>(index(9));
      const double level = std::pow(10.0, uniform(-3, 0));
      const size_t period = 1 + index(40);
      for (size_t i = pos; i < pos + length; ++i) {
        double x = 0;
        switch (kind) {
          case 0: x = 0.0; break;                                        // silence
          case 1: x = uniform(-1, 1) * 1e-310; break;                    // denormals
          case 2: x = (i / period) % 2 ? 1.0 : -1.0; break;               // full scale
          case 3: x = uniform(-level, level); break;                     // noise
          case 4: x = level * std::sin(0.05 * static_cast<double>(i)); break;
          case 5: x = uniform(-2, 2) * 1.18e-23; break;                  // at the guard
          case 6: x = uniform(-1, 1) * 1e12; break;                      // far too loud
          default: x = uniform(-0.5, 0.5); break;
        }
        v[i] = static_cast<Sample>(x);
      }
      pos += length;
    }
    // A few non-finite samples.
    const Sample bad[] = {std::numeric_limits<Sample>::quiet_NaN(),
                          std::numeric_limits<Sample>::infinity(),
                          -std::numeric_limits<Sample>::infinity()};
    for (size_t n = index(4); n > 0 && !v.empty(); --n) v[index(v.size())] = bad[index(3)];
  }

  int32_t blockSize(int32_t left) {
    const double pick = uniform(0, 1);
    int32_t n;
    if (pick < 0.12) {
      n = index(2) ? 0 : -3;
    } else if (pick < 0.25) {
      n = 1;
    } else if (pick < 0.6) {
      n = static_cast<int32_t>(1 + index(40));
    } else {
      n = static_cast<int32_t>(1 + index(1100));  // across the kernel's chunks
    }
    return std::min(n, left);
  }

  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  size_t index(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(rng_); }
  std::mt19937_64& rng() { return rng_; }

 private:
  std::mt19937_64 rng_;
};

// Random but plausible state, with the stages' window phases apart, which the
// processor never produces by itself.
void scrambleState(ProcessorState& s, Scenario& rnd) {
  for (int st = 0; st < kStageCount; ++st) {
    for (int b = 0; b < kBandCount; ++b) {
      s.bandLowL[st][b] = rnd.uniform(-1, 1);
      s.bandDiffL[st][b] = rnd.uniform(-0.1, 0.1);
      s.bandLowR[st][b] = rnd.uniform(-1, 1);
      s.bandDiffR[st][b] = rnd.uniform(-0.1, 0.1);
    }
    s.levelNewL[st] = rnd.uniform(0, 2);
    s.levelPrevL[st] = rnd.uniform(0, 2);
    s.levelOldL[st] = rnd.uniform(0, 2);
    s.levelSumL[st] = rnd.uniform(0, 1);
    s.levelNewR[st] = rnd.uniform(0, 2);
    s.levelPrevR[st] = rnd.uniform(0, 2);
    s.levelOldR[st] = rnd.uniform(0, 2);
    s.levelSumR[st] = rnd.uniform(0, 1);
    s.windowPhase[st] = rnd.uniform(0, 1.001);
  }
}

template <typename Sample>
void process(Processor& p, const std::vector<Sample>& inL, const std::vector<Sample>& inR,
             std::vector<Sample>& outL, std::vector<Sample>& outR, size_t begin, int32_t count,
             float rate, const ParameterValues& params) {
  const Sample* in[2] = {inL.data() + begin, inR.data() + begin};
  Sample* out[2] = {outL.data() + begin, outR.data() + begin};
  if constexpr (sizeof(Sample) == sizeof(float)) {
    p.processReplacing(in, out, count, rate, params);
  } else {
    p.processDoubleReplacing(in, out, count, rate, params);
  }
}

template <typename Sample>
std::string firstDifference(const std::vector<Sample>& a, const std::vector<Sample>& b,
                            size_t begin, size_t count, const char* channel) {
  for (size_t i = begin; i < begin + count; ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(Sample)) != 0) {
      return std::string("first differing frame ") + std::to_string(i) + " (" + channel +
             "): reference " + std::to_string(static_cast<double>(a[i])) + ", kernel " +
             std::to_string(static_cast<double>(b[i]));
    }
  }
  return {};
}

std::string stateDifference(const ProcessorState& a, const ProcessorState& b) {
  const auto* x = reinterpret_cast<const unsigned char*>(&a);
  const auto* y = reinterpret_cast<const unsigned char*>(&b);
  for (size_t i = 0; i < sizeof a; ++i) {
    if (x[i] != y[i]) return "state differs at byte offset " + std::to_string(i);
  }
  return {};
}

// Buffers of both widths; each call uses one path, so both paths share a run.
struct Signal {
  std::vector<float> left32, right32, outRef32L, outRef32R, outFast32L, outFast32R;
  std::vector<double> left64, right64, outRef64L, outRef64R, outFast64L, outFast64R;
  explicit Signal(size_t frames, Scenario& rnd)
      : left32(frames), right32(frames), outRef32L(frames), outRef32R(frames),
        outFast32L(frames), outFast32R(frames), left64(frames), right64(frames),
        outRef64L(frames), outRef64R(frames), outFast64L(frames), outFast64R(frames) {
    rnd.fill(left32);
    rnd.fill(right32);
    rnd.fill(left64);
    rnd.fill(right64);
  }
};

// Runs one scenario; returns an empty string or what went wrong.
std::string runScenario(KernelChoice kernel, uint64_t seed) {
  Scenario rnd(seed);
  const int drawL = static_cast<int>(1 + rnd.index(32767));
  const int drawR = static_cast<int>(1 + rnd.index(32767));
  Draws::set(drawL, drawR);
  Processor reference(&Draws::next, KernelChoice::Reference);
  Draws::set(drawL, drawR);
  Processor fast(&Draws::next, kernel);
  if (fast.kernel() != kernel) return "the processor did not take the kernel asked for";

  if (rnd.uniform(0, 1) < 0.25) {
    ProcessorState scrambled = reference.state();
    scrambleState(scrambled, rnd);
    reference.state() = scrambled;
    fast.state() = scrambled;
  }

  const size_t frames = 1 + rnd.index(5000);
  Signal sig(frames, rnd);
  ParameterValues params = rnd.parameters();
  float rate = rnd.sampleRate();
  int call = 0;
  for (size_t pos = 0; pos < frames; ++call) {
    if (rnd.uniform(0, 1) < 0.15) params = rnd.parameters();
    if (rnd.uniform(0, 1) < 0.05) rate = rnd.sampleRate();
    const int32_t n = rnd.blockSize(static_cast<int32_t>(frames - pos));
    const bool path32 = rnd.index(2) == 0;
    std::string diff;
    if (path32) {
      process(reference, sig.left32, sig.right32, sig.outRef32L, sig.outRef32R, pos, n, rate, params);
      process(fast, sig.left32, sig.right32, sig.outFast32L, sig.outFast32R, pos, n, rate, params);
      if (n > 0) {
        diff = firstDifference(sig.outRef32L, sig.outFast32L, pos, n, "left, 32-bit path");
        if (diff.empty()) diff = firstDifference(sig.outRef32R, sig.outFast32R, pos, n, "right, 32-bit path");
      }
    } else {
      process(reference, sig.left64, sig.right64, sig.outRef64L, sig.outRef64R, pos, n, rate, params);
      process(fast, sig.left64, sig.right64, sig.outFast64L, sig.outFast64R, pos, n, rate, params);
      if (n > 0) {
        diff = firstDifference(sig.outRef64L, sig.outFast64L, pos, n, "left, 64-bit path");
        if (diff.empty()) diff = firstDifference(sig.outRef64R, sig.outFast64R, pos, n, "right, 64-bit path");
      }
    }
    // Read through the const accessor, so the kernel's lanes stay in use from
    // call to call as they do in a host.
    if (diff.empty()) diff = stateDifference(std::as_const(reference).state(), std::as_const(fast).state());
    if (!diff.empty()) {
      return "call " + std::to_string(call) + " (" + std::to_string(n) + " frames from frame " +
             std::to_string(pos) + ", rate " + std::to_string(rate) + "): " + diff;
    }
    if (n > 0) pos += static_cast<size_t>(n);
  }
  return {};
}

class KernelParity : public ::testing::TestWithParam<KernelChoice> {};

TEST_P(KernelParity, SameBytesAndStateAsTheReference) {
  const KernelChoice kernel = GetParam();
  const char* name = kernels::kernelChoiceName(kernel);
  if (!Processor::kernelCompiled(kernel)) GTEST_SKIP() << name << " is not built into this program";
  if (!Processor::kernelRunnable(kernel)) GTEST_SKIP() << "this machine cannot run " << name;

  const uint64_t base = environmentNumber("TARNWICK_KERNEL_SEED", 5);
  const uint64_t scenarios = environmentNumber("TARNWICK_KERNEL_SCENARIOS", 40);
  for (uint64_t i = 0; i < scenarios; ++i) {
    const uint64_t seed = base * 1000003u + i;
    const std::string failure = runScenario(kernel, seed);
    ASSERT_TRUE(failure.empty()) << "kernel " << name << ", scenario seed " << seed
                                 << " (TARNWICK_KERNEL_SEED=" << base << ", scenario " << i
                                 << "): " << failure;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelParity,
                         ::testing::Values(KernelChoice::Sse2, KernelChoice::Avx2,
                                           KernelChoice::Avx512),
                         [](const ::testing::TestParamInfo<KernelChoice>& info) {
                           return std::string(kernels::kernelChoiceName(info.param));
                         });

TEST(KernelSelection, BestIsTheFastestRunnableAndReferenceIsPlain) {
  Draws::set(1, 2);
  const Processor best(&Draws::next);
  EXPECT_EQ(best.kernel(), kernels::bestKernel());
  EXPECT_TRUE(Processor::kernelRunnable(best.kernel()));
  if (Processor::kernelRunnable(KernelChoice::Avx512)) {
    EXPECT_EQ(best.kernel(), KernelChoice::Avx512);
  } else if (Processor::kernelRunnable(KernelChoice::Avx2)) {
    EXPECT_EQ(best.kernel(), KernelChoice::Avx2);
  }
  const Processor plain(&Draws::next, KernelChoice::Reference);
  EXPECT_STREQ(plain.kernelName(), "reference");
  std::printf("kernel picked on this machine: %s\n", best.kernelName());
}

TEST(KernelSelection, AKernelThisMachineCannotRunFallsBackToTheBest) {
  for (KernelChoice choice : {KernelChoice::Sse2, KernelChoice::Avx2, KernelChoice::Avx512}) {
    Draws::set(1, 2);
    const Processor p(&Draws::next, choice);
    EXPECT_EQ(p.kernel(), Processor::kernelRunnable(choice) ? choice : kernels::bestKernel());
  }
}

// A copy carries the lanes over wherever it lands and then runs on its own.
TEST(KernelSelection, ACopyCarriesOnLikeTheOriginal) {
  Draws::set(3, 4);
  Processor original(&Draws::next);
  std::vector<double> inL(700), inR(700), outL(700), outR(700), copyL(700), copyR(700);
  for (size_t i = 0; i < inL.size(); ++i) {
    inL[i] = 0.6 * std::sin(0.01 * static_cast<double>(i));
    inR[i] = 0.3 * std::sin(0.037 * static_cast<double>(i));
  }
  const ParameterValues params{0.9f, 0.1f, 0.7f, 0.3f, 1.0f, 0.0f, 0.6f, 0.4f, 0.8f, 0.2f};
  process(original, inL, inR, outL, outR, 0, 300, 44100.0f, params);
  auto copy = std::make_unique<Processor>(original);
  process(original, inL, inR, outL, outR, 300, 400, 44100.0f, params);
  process(*copy, inL, inR, copyL, copyR, 300, 400, 44100.0f, params);
  EXPECT_EQ(std::memcmp(outL.data() + 300, copyL.data() + 300, 400 * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(&std::as_const(original).state(), &std::as_const(*copy).state(),
                        sizeof(ProcessorState)),
            0);
}

}  // namespace
}  // namespace tarnwick::dsp
