// Which kernels this build has, which of them this machine can run, and which
// of those have proven themselves here.
//
// Windows has no ifunc, so there is no resolver magic here: the processor asks
// once, at construction, and keeps a plain function pointer. A kernel needs the
// CPU to have its instructions and the operating system to save its registers
// on a context switch (XCR0, read with xgetbv); the CPU flags alone are not
// enough.
#include "dsp/kernels/lane_state.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>

#include "dsp/processor.h"

#if TARNWICK_KERNELS_X86
#include <cpuid.h>
#endif

namespace tarnwick::dsp::kernels {
namespace {

#if TARNWICK_KERNELS_X86
struct CpuSupport {
  bool avx2 = false;
  bool avx512 = false;
};

uint64_t readXcr0() {
  uint32_t eax = 0, edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (static_cast<uint64_t>(edx) << 32) | eax;
}

CpuSupport detectCpu() {
  CpuSupport support;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return support;
  const bool osxsave = (ecx & (1u << 27)) != 0;
  const bool avx = (ecx & (1u << 28)) != 0;
  if (!osxsave || !avx) return support;
  const uint64_t xcr0 = readXcr0();
  constexpr uint64_t kXmmYmm = 0x6;          // SSE and AVX state
  constexpr uint64_t kOpmaskZmm = 0xE0;      // opmask, ZMM0-15 upper halves, ZMM16-31
  if ((xcr0 & kXmmYmm) != kXmmYmm) return support;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return support;
  support.avx2 = (ebx & (1u << 5)) != 0;
  support.avx512 = support.avx2 && (ebx & (1u << 16)) != 0 &&
                   (xcr0 & kOpmaskZmm) == kOpmaskZmm;
  return support;
}
#endif

}  // namespace

bool kernelCompiled(KernelChoice choice) {
  switch (choice) {
    case KernelChoice::Best:
    case KernelChoice::Reference:
      return true;
    case KernelChoice::Sse2:
    case KernelChoice::Avx2:
      return TARNWICK_KERNELS_X86 != 0;
    case KernelChoice::Avx512:
      return TARNWICK_KERNEL_AVX512 != 0;
  }
  return false;
}

bool kernelRunnable(KernelChoice choice) {
  if (!kernelCompiled(choice)) return false;
#if TARNWICK_KERNELS_X86
  switch (choice) {
    case KernelChoice::Avx2:
      return detectCpu().avx2;
    case KernelChoice::Avx512:
      return detectCpu().avx512;
    default:
      return true;  // SSE2 is the baseline of every x86 target we build
  }
#else
  return true;
#endif
}

KernelFunction kernelFunction(KernelChoice choice) {
  if (choice == KernelChoice::Best) choice = bestKernel();
  if (!kernelRunnable(choice)) return nullptr;
  switch (choice) {
#if TARNWICK_KERNELS_X86
    case KernelChoice::Sse2:
      return &runSse2Kernel;
    case KernelChoice::Avx2:
      return &runAvx2Kernel;
#endif
#if TARNWICK_KERNEL_AVX512
    case KernelChoice::Avx512:
      return &runAvx512Kernel;
#endif
    default:
      return nullptr;
  }
}


const char* kernelChoiceName(KernelChoice choice) {
  switch (choice) {
    case KernelChoice::Best:
      return "best";
    case KernelChoice::Reference:
      return "reference";
    case KernelChoice::Sse2:
      return "sse2";
    case KernelChoice::Avx2:
      return "avx2";
    case KernelChoice::Avx512:
      return "avx512";
  }
  return "unknown";
}

const char* kernelStatusText(KernelStatus status) {
  switch (status) {
    case KernelStatus::NotBuilt:
      return "not built";
    case KernelStatus::NotRunnable:
      return "not runnable here";
    case KernelStatus::FailedCheck:
      return "failed its known-answer check";
    case KernelStatus::Proven:
      return "proven";
  }
  return "unknown";
}

// ---- The known-answer check

namespace {

// The input closes every stage's window 8 times (the first parameter, far above
// its range, makes the window 257 frames long) and takes the gain law's sine
// through both of its branches and its clamp (of its 65,536 evaluations, 39,811
// at or below pi/4, 10,659 above, 15,066 clamped to pi/2); it runs both paths,
// near-silence, and calls across the kernels' chunk length and of one frame.
constexpr float kCheckRate = 44100.0f;
constexpr float kCheckParameters[kParameterCount] = {2.2f, 0.2f, 0.9f, 0.3f, 0.75f,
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

bool passesKnownAnswerCheck(KernelChoice choice) { return knownAnswerDigest(choice) == kKnownAnswer; }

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

KernelSelection kernelSelection() {
  KernelSelection selection;
  for (KernelChoice choice : {KernelChoice::Avx512, KernelChoice::Avx2, KernelChoice::Sse2}) {
    const KernelStatus status = kernelStatus(choice);
    if (status == KernelStatus::Proven) {
      selection.kernel = choice;
      return selection;
    }
    selection.passedOver[selection.passedOverCount++] = {choice, status};
  }
  return selection;
}

KernelChoice bestKernel() { return kernelSelection().kernel; }

KernelChoice usableKernel(KernelChoice choice) {
  if (choice == KernelChoice::Best || kernelStatus(choice) != KernelStatus::Proven) {
    return bestKernel();
  }
  return choice;
}

std::string kernelSelectionText(const KernelSelection& selection) {
  std::string text = kernelChoiceName(selection.kernel);
  for (int i = 0; i < selection.passedOverCount; ++i) {
    const KernelSelection::PassedOver& p = selection.passedOver[i];
    text += i == 0 ? " (" : ", ";
    text += std::string(kernelChoiceName(p.kernel)) + " " + kernelStatusText(p.status);
  }
  if (selection.passedOverCount > 0) text += ")";
  return text;
}

void injectKnownAnswerFault(KernelChoice choice) {
  faultyKernels.fetch_or(1u << static_cast<unsigned>(choice));
}

void clearKnownAnswerFaults() { faultyKernels.store(0); }

}  // namespace tarnwick::dsp::kernels
