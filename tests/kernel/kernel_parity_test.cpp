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
#include "tests/support/processor_run.h"
#include "tests/support/random_source.h"
#include "tests/support/stereo_buffer.h"

namespace tarnwick::dsp {

// For gtest's messages: the kernel's name rather than its bytes.
void PrintTo(KernelChoice choice, std::ostream* os) { *os << kernels::kernelChoiceName(choice); }

namespace {

// Unset and empty variables both give the fallback. Text that doesn't start with a number reads as
// 0, because strtoull reports no conversion that way.
uint64_t environmentNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

using tarnwick::testing::processRange;
using tarnwick::testing::ScriptedRandom;
using tarnwick::testing::StereoBuffer;

// Draws a whole scenario from one generator, so the order of the calls is part of the scenario:
// adding, removing or moving one draw changes everything drawn after it for the same seed. The
// standard leaves the distributions' algorithms to the library, so a seed is sure to replay only
// with the same standard library.
class Scenario {
 public:
  explicit Scenario(uint64_t seed) : rng_(seed) {}

  // About 80 % of values lie in 0 to 1, 13 % are spread over -3 to 4, and the remaining 7 % come
  // from the table of extremes, infinities and NaN.
  float parameter() {
    const double pick = uniform(0, 1);
    if (pick < 0.80) return static_cast<float>(uniform(0, 1));
    if (pick < 0.93) return static_cast<float>(uniform(-3, 4));
    const float special[] = {0.0f,
                             1.0f,
                             -1.5f,
                             40.0f,
                             1e30f,
                             -1e30f,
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
      // index(3) is 0, 1 or 2, so every parameter becomes 0, 0.5 or 1 together.
      p.fill(index(3) * 0.5f);
    } else {
      for (float& v : p) v = parameter();
    }
    return p;
  }

  // Three draws in ten give an arbitrary rate from 1000 to 250000; the others pick from the table,
  // which includes zero and a negative rate, so the kernels have to match the reference on those
  // as well.
  float sampleRate() {
    const float rates[] = {44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f, 32000.0f, 25200.0f,
                           25199.0f, 22050.0f, 11025.0f, 8000.0f,  30.0f,     0.0f,     -44100.0f};
    if (uniform(0, 1) < 0.3) return static_cast<float>(uniform(1000, 250000));
    return rates[index(std::size(rates))];
  }

  // Stretches of one kind of material each, different on the two channels.
  template <typename Sample>
  void fill(std::vector<Sample>& v) {
    // Each stretch is 1 to 400 samples, cut to what is left. The length is never zero, so the loop
    // always advances, and an empty vector skips it.
    for (size_t pos = 0; pos < v.size();) {
      const size_t length = std::min(v.size() - pos, 1 + index(400));
      // Kinds 7 and 8 have no case of their own and fall to the default, which gives moderate
      // noise two chances in nine.
      const int kind = static_cast<int>(index(9));
      // The exponent is uniform, so levels spread evenly in decibels from 0.001 to 1.
      const double level = std::pow(10.0, uniform(-3, 0));
      const size_t period = 1 + index(40);
      for (size_t i = pos; i < pos + length; ++i) {
        double x = 0;
        switch (kind) {
          case 0:
            x = 0.0;
            break;  // silence
          case 1:
            // These are subnormal only as doubles. They are far below the smallest float, so the
            // cast below turns them into zeros in the 32-bit signal.
            x = uniform(-1, 1) * 1e-310;
            break;  // denormals
          case 2:
            // A square wave that flips every period samples, counted from the start of the buffer:
            // with period 3, samples 0 to 2 are -1 and samples 3 to 5 are 1.
            x = (i / period) % 2 ? 1.0 : -1.0;
            break;  // full scale
          case 3:
            x = uniform(-level, level);
            break;  // noise
          case 4:
            x = level * std::sin(0.05 * static_cast<double>(i));
            break;
          case 5:
            x = uniform(-2, 2) * 1.18e-23;
            break;  // at the guard
          case 6:
            x = uniform(-1, 1) * 1e12;
            break;  // far too loud
          default:
            x = uniform(-0.5, 0.5);
            break;
        }
        v[i] = static_cast<Sample>(x);
      }
      pos += length;
    }
    // A few non-finite samples.
    const Sample bad[] = {std::numeric_limits<Sample>::quiet_NaN(),
                          std::numeric_limits<Sample>::infinity(),
                          -std::numeric_limits<Sample>::infinity()};
    // Places zero to three of them, at positions that may coincide. The check for an empty vector
    // has to come before index(v.size()), which needs at least one element.
    for (size_t n = index(4); n > 0 && !v.empty(); --n) v[index(v.size())] = bad[index(3)];
  }

  // Picks a call's frame count, at most left. About one call in eight gets 0 or -3 frames, to show
  // that such a call leaves both processors in the same state; the cap leaves the negative count
  // as it is.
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

  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng_);
  }
  // Gives 0 to count - 1, both included. The count must be at least 1, since 0 - 1 would wrap to
  // the largest size_t.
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
    // The range runs slightly past 1, so a stage can occasionally start with a phase already
    // beyond it.
    s.windowPhase[st] = rnd.uniform(0, 1.001);
  }
}

// Compares bits rather than values: 0.0 and -0.0 count as different, while two NaNs with the same
// bits count as equal, which == would never allow. An empty string means no difference.
template <typename Sample>
std::string firstDifference(const std::vector<Sample>& a, const std::vector<Sample>& b,
                            size_t begin, size_t count, const std::string& channel) {
  for (size_t i = begin; i < begin + count; ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(Sample)) != 0) {
      // to_string prints six decimals, so two samples that differ only in their low bits can look
      // the same in the message.
      return std::string("first differing frame ") + std::to_string(i) + " (" + channel +
             "): reference " + std::to_string(static_cast<double>(a[i])) + ", kernel " +
             std::to_string(static_cast<double>(b[i]));
    }
  }
  return {};
}

// Covers every byte of the struct, so a field added to ProcessorState is compared without a change
// here.
std::string stateDifference(const ProcessorState& a, const ProcessorState& b) {
  const auto* x = reinterpret_cast<const unsigned char*>(&a);
  const auto* y = reinterpret_cast<const unsigned char*>(&b);
  for (size_t i = 0; i < sizeof a; ++i) {
    if (x[i] != y[i]) return "state differs at byte offset " + std::to_string(i);
  }
  return {};
}

// Buffers of both widths; each call uses one path, so both paths share a run.
template <typename Sample>
struct Signal {
  StereoBuffer<Sample> in, reference, kernel;
  Signal(size_t frames, Scenario& rnd) : in(frames), reference(frames), kernel(frames) {
    rnd.fill(in.left);
    rnd.fill(in.right);
  }

  // Runs both processors over the same frames; empty, or where they differ.
  std::string process(Processor& ref, Processor& fast, size_t begin, int32_t count, float rate,
                      const ParameterValues& params) {
    // Both processors get the call even when count is zero or negative, so that the caller can
    // compare their states afterwards.
    processRange(ref, in, reference, begin, count, rate, params);
    processRange(fast, in, kernel, begin, count, rate, params);
    // Must come before the comparison, which takes a size_t: -3 would turn into a huge count.
    if (count <= 0) return {};
    const std::string path = sizeof(Sample) == sizeof(float) ? "32-bit path" : "64-bit path";
    const std::string diff =
        firstDifference(reference.left, kernel.left, begin, count, "left, " + path);
    if (!diff.empty()) return diff;
    return firstDifference(reference.right, kernel.right, begin, count, "right, " + path);
  }
};

// Runs one scenario; returns an empty string or what went wrong.
std::string runScenario(KernelChoice kernel, uint64_t seed) {
  Scenario rnd(seed);
  // index gives 0 to 32766, so each draw is from 1 to 32767.
  const int drawL = static_cast<int>(1 + rnd.index(32767));
  const int drawR = static_cast<int>(1 + rnd.index(32767));
  // The script is shared, and constructing a processor draws from it. It is therefore reset before
  // each of the two, so that both start from the same noise states.
  ScriptedRandom::reset({drawL, drawR});
  Processor reference(&ScriptedRandom::next, KernelChoice::Reference);
  ScriptedRandom::reset({drawL, drawR});
  Processor fast(&ScriptedRandom::next, kernel);
  // A processor may fall back to another kernel, and without this check the scenario would then
  // pass without testing the one named.
  if (fast.kernel() != kernel) return "the processor did not take the kernel asked for";

  if (rnd.uniform(0, 1) < 0.25) {
    // Scrambled once and assigned to both, because a second scrambling would draw different
    // values.
    ProcessorState scrambled = reference.state();
    scrambleState(scrambled, rnd);
    reference.state() = scrambled;
    fast.state() = scrambled;
  }

  const size_t frames = 1 + rnd.index(5000);
  // Both signals are drawn at full length although each call reads only one of them, so any frame
  // position is valid on either path.
  Signal<float> sig32(frames, rnd);
  Signal<double> sig64(frames, rnd);
  ParameterValues params = rnd.parameters();
  float rate = rnd.sampleRate();
  int call = 0;
  // Only a positive block moves pos, so an empty or negative one is followed by another call at
  // the same position. That is why calls are counted separately.
  for (size_t pos = 0; pos < frames; ++call) {
    if (rnd.uniform(0, 1) < 0.15) params = rnd.parameters();
    if (rnd.uniform(0, 1) < 0.05) rate = rnd.sampleRate();
    const int32_t n = rnd.blockSize(static_cast<int32_t>(frames - pos));
    // The path is chosen anew for each call while the processors carry their state on, so a run
    // also covers switching between the two widths.
    const bool path32 = rnd.index(2) == 0;
    std::string diff = path32 ? sig32.process(reference, fast, pos, n, rate, params)
                              : sig64.process(reference, fast, pos, n, rate, params);
    // Read through the const accessor, so the kernel's lanes stay in use from
    // call to call as they do in a host.
    if (diff.empty())
      diff = stateDifference(std::as_const(reference).state(), std::as_const(fast).state());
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
  // A kernel that is not built or cannot run here is reported as skipped, so a pass always means
  // that the kernel itself was asked for.
  if (!Processor::kernelCompiled(kernel)) GTEST_SKIP() << name << " is not built into this program";
  if (!Processor::kernelRunnable(kernel)) GTEST_SKIP() << "this machine cannot run " << name;

  const uint64_t base = environmentNumber("TARNWICK_KERNEL_SEED", 5);
  const uint64_t scenarios = environmentNumber("TARNWICK_KERNEL_SCENARIOS", 40);
  for (uint64_t i = 0; i < scenarios; ++i) {
    // Spacing the bases 1000003 apart keeps their scenarios from overlapping in runs shorter than
    // that: base 5 starts at 5000015, base 6 at 6000018. The environment variable takes the base,
    // not this seed, so replaying scenario 57 needs the same base and a scenario count of at least
    // 58.
    const uint64_t seed = base * 1000003u + i;
    const std::string failure = runScenario(kernel, seed);
    ASSERT_TRUE(failure.empty()) << "kernel " << name << ", scenario seed " << seed
                                 << " (TARNWICK_KERNEL_SEED=" << base << ", scenario " << i
                                 << "): " << failure;
  }
}

// Reference is left out because it is what the others are measured against. The names become part
// of the test names, where gtest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kernels, KernelParity,
                         ::testing::Values(KernelChoice::Sse2, KernelChoice::Avx2,
                                           KernelChoice::Avx512),
                         [](const ::testing::TestParamInfo<KernelChoice>& info) {
                           return std::string(kernels::kernelChoiceName(info.param));
                         });

TEST(KernelSelection, BestIsTheFastestRunnableAndReferenceIsPlain) {
  ScriptedRandom::reset({1, 2});
  const Processor best(&ScriptedRandom::next);
  EXPECT_EQ(best.kernel(), kernels::bestKernel());
  EXPECT_TRUE(Processor::kernelRunnable(best.kernel()));
  // Checks the order of preference independently of bestKernel: AVX-512 wins wherever it is
  // runnable, then AVX2. With neither, only the two checks above apply.
  if (Processor::kernelRunnable(KernelChoice::Avx512)) {
    EXPECT_EQ(best.kernel(), KernelChoice::Avx512);
  } else if (Processor::kernelRunnable(KernelChoice::Avx2)) {
    EXPECT_EQ(best.kernel(), KernelChoice::Avx2);
  }
  ScriptedRandom::reset({1, 2});
  const Processor plain(&ScriptedRandom::next, KernelChoice::Reference);
  EXPECT_STREQ(plain.kernelName(), "reference");
  std::printf("kernel picked on this machine: %s\n", best.kernelName());
}

TEST(KernelSelection, AKernelThisMachineCannotRunFallsBackToTheBest) {
  for (KernelChoice choice : {KernelChoice::Sse2, KernelChoice::Avx2, KernelChoice::Avx512}) {
    ScriptedRandom::reset({1, 2});
    const Processor p(&ScriptedRandom::next, choice);
    // Asking for a kernel is a request: the constructor still yields a usable processor, and
    // callers that care have to look at kernel().
    EXPECT_EQ(p.kernel(), Processor::kernelRunnable(choice) ? choice : kernels::bestKernel());
  }
}

// A copy carries the lanes over wherever it lands and then runs on its own.
TEST(KernelSelection, ACopyCarriesOnLikeTheOriginal) {
  ScriptedRandom::reset({3, 4});
  Processor original(&ScriptedRandom::next);
  StereoBuffer<double> in(700), out(700), copied(700);
  for (size_t i = 0; i < in.frames(); ++i) {
    in.left[i] = 0.6 * std::sin(0.01 * static_cast<double>(i));
    in.right[i] = 0.3 * std::sin(0.037 * static_cast<double>(i));
  }
  const ParameterValues params{0.9f, 0.1f, 0.7f, 0.3f, 1.0f, 0.0f, 0.6f, 0.4f, 0.8f, 0.2f};
  processRange(original, in, out, 0, 300, 44100.0f, params);
  // Copied after 300 frames, so there is history to carry over, and onto the heap, so the copy
  // lives at a different address from the original.
  auto copy = std::make_unique<Processor>(original);
  // The original goes on first. Anything the copy still shared with it would have advanced by 400
  // frames and would show in the copy's output or state.
  processRange(original, in, out, 300, 400, 44100.0f, params);
  processRange(*copy, in, copied, 300, 400, 44100.0f, params);
  // Starts at frame 300 because the copy never wrote the frames before it.
  EXPECT_EQ(std::memcmp(out.left.data() + 300, copied.left.data() + 300, 400 * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(&std::as_const(original).state(), &std::as_const(*copy).state(),
                        sizeof(ProcessorState)),
            0);
}

}  // namespace
}  // namespace tarnwick::dsp
