// The known-answer check a kernel passes before it runs on a machine (see
// kernelStatus in lane_state.h), and each kernel's verdict, kept for the process.
#include "dsp/kernels/lane_state.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>

#include "dsp/processor.h"

namespace tarnwick::dsp::kernels {
namespace {

// The input closes every stage's window 8 times (the first parameter, far above
// its range, makes the window 257 frames long) and takes the gain law's sine
// through both of its branches and its clamp (of its 65,536 evaluations, 39,811
// at or below pi/4, 10,659 above, 15,066 clamped to pi/2); it runs both paths,
// near-silence, and calls across the kernels' chunk length and of one frame.
constexpr float kCheckRate = 44100.0f;
constexpr float kCheckParameters[kParameterCount] = {2.2f, 0.2f, 0.9f, 0.3f,  0.75f,
                                                     0.1f, 0.6f, 1.0f, 0.45f, 0.2f};
constexpr int32_t kCheckFrames = 2048;
constexpr int32_t kSilenceBegin = 1100, kSilenceEnd = 1230;
// The calls' lengths: the 64-bit path first, then the 32-bit path.
constexpr int32_t kDoubleCalls[] = {700, 1, 323, 200};
constexpr int32_t kFloatCalls[] = {512, 312};
constexpr int32_t callFrames() {
  int32_t frames = 0;
  for (int32_t f : kDoubleCalls) frames += f;
  for (int32_t f : kFloatCalls) frames += f;
  return frames;
}
static_assert(callFrames() == kCheckFrames, "the calls cover the input");

// What the reference gives; knownAnswerDigest(KernelChoice::Reference) on every
// target (the kernel tests hold it to that).
constexpr uint64_t kKnownAnswer = 0x1d8e2c50bc7f8603u;

// The noise states are fixed, so that the check draws nothing from rand().
int checkRandom() { return 12345; }

// FNV-1a over 64-bit words: each step is a bijection of the digest, so output
// or state that differs in a single word always gives another digest.
class WordDigest {
 public:
  void add(const void* data, size_t bytes) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i + sizeof(uint64_t) <= bytes; i += sizeof(uint64_t)) {
      uint64_t word;
      std::memcpy(&word, p + i, sizeof word);
      value_ = (value_ ^ word) * 0x100000001b3u;
    }
  }
  uint64_t value() const { return value_; }

 private:
  uint64_t value_ = 0xcbf29ce484222325u;
};

// The kernels whose check a test has broken, one bit per KernelChoice.
std::atomic<unsigned> faultyKernels{0};

bool faulty(KernelChoice choice) {
  return (faultyKernels.load() & (1u << static_cast<unsigned>(choice))) != 0;
}

}  // namespace

struct KnownAnswerCheck {
  // The input and what comes out, on both paths; every input value is a float,
  // so both paths read the same.
  struct Buffers {
    double left[kCheckFrames], right[kCheckFrames];
    double outLeft[kCheckFrames], outRight[kCheckFrames];
    float floatLeft[kCheckFrames], floatRight[kCheckFrames];
    float floatOutLeft[kCheckFrames], floatOutRight[kCheckFrames];
  };

  static uint64_t digest(KernelChoice choice) {
    if (choice != KernelChoice::Reference && !kernelRunnable(choice)) return 0;
    static_assert(sizeof(ProcessorState) % sizeof(uint64_t) == 0, "the state is digested by words");
    // On the heap: a host may construct us on a thread with a small stack.
    const std::unique_ptr<Processor> processor(
        new Processor(&checkRandom, choice, Processor::Unchecked{}));
    const std::unique_ptr<Buffers> b(new Buffers);
    ParameterValues params;
    std::copy(std::begin(kCheckParameters), std::end(kCheckParameters), params.begin());

    // Noise under saw-tooth swells of two periods.
    uint32_t seed = 1;
    for (int32_t i = 0; i < kCheckFrames; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
      const double swell = 0.1 + 0.5 * static_cast<double>(i % 700) / 700.0;
      const bool silent = i >= kSilenceBegin && i < kSilenceEnd;
      b->floatLeft[i] = silent ? 0.0f : static_cast<float>(noise * swell);
      b->floatRight[i] =
          silent ? 0.0f : static_cast<float>(0.6 * noise * static_cast<double>(i % 500) / 500.0);
      b->left[i] = b->floatLeft[i];
      b->right[i] = b->floatRight[i];
    }

    int32_t at = 0;
    for (int32_t frames : kDoubleCalls) {
      const double* in[2] = {b->left + at, b->right + at};
      double* out[2] = {b->outLeft + at, b->outRight + at};
      processor->processDoubleReplacing(in, out, frames, kCheckRate, params);
      at += frames;
    }
    const int32_t doubleFrames = at;
    for (int32_t frames : kFloatCalls) {
      const float* in[2] = {b->floatLeft + at, b->floatRight + at};
      float* out[2] = {b->floatOutLeft + at, b->floatOutRight + at};
      processor->processReplacing(in, out, frames, kCheckRate, params);
      at += frames;
    }

    if (faulty(choice)) {
      uint64_t bits;
      std::memcpy(&bits, &b->outLeft[0], sizeof bits);
      bits ^= 1;
      std::memcpy(&b->outLeft[0], &bits, sizeof bits);
    }
    WordDigest digest;
    digest.add(b->outLeft, sizeof(double) * doubleFrames);
    digest.add(b->outRight, sizeof(double) * doubleFrames);
    digest.add(b->floatOutLeft + doubleFrames, sizeof(float) * (at - doubleFrames));
    digest.add(b->floatOutRight + doubleFrames, sizeof(float) * (at - doubleFrames));
    const ProcessorState& state = processor->state();
    digest.add(&state, sizeof state);
    return digest.value();
  }
};

// Lack of memory is no verdict on the kernel: it reaches whoever made the
// processor, as any other failed allocation at construction does, and the
// check runs again next time.
uint64_t knownAnswerDigest(KernelChoice choice) { return KnownAnswerCheck::digest(choice); }

bool passesKnownAnswerCheck(KernelChoice choice) {
  return knownAnswerDigest(choice) == kKnownAnswer;
}

namespace {

KernelStatus checkedStatus(KernelChoice choice) {
  return passesKnownAnswerCheck(choice) ? KernelStatus::Proven : KernelStatus::FailedCheck;
}

}  // namespace

KernelStatus kernelStatus(KernelChoice choice) {
  if (choice == KernelChoice::Best) choice = bestKernel();
  if (!kernelCompiled(choice)) return KernelStatus::NotBuilt;
  if (!kernelRunnable(choice)) return KernelStatus::NotRunnable;
  if (faulty(choice)) return checkedStatus(choice);
  switch (choice) {
    case KernelChoice::Sse2: {
      static const KernelStatus status = checkedStatus(choice);
      return status;
    }
    case KernelChoice::Avx2: {
      static const KernelStatus status = checkedStatus(choice);
      return status;
    }
    case KernelChoice::Avx512: {
      static const KernelStatus status = checkedStatus(choice);
      return status;
    }
    default:
      return KernelStatus::Proven;  // the reference is the answer
  }
}

void injectKnownAnswerFault(KernelChoice choice) {
  faultyKernels.fetch_or(1u << static_cast<unsigned>(choice));
}

void clearKnownAnswerFaults() { faultyKernels.store(0); }

}  // namespace tarnwick::dsp::kernels
