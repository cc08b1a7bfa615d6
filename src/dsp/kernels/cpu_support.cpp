// Which kernels this build has, and which of them this machine can run.
//
// Windows has no ifunc, so there is no resolver magic here: the processor asks
// once, at construction, and keeps a plain function pointer. A kernel needs the
// CPU to have its instructions and the operating system to save its registers
// on a context switch (XCR0, read with xgetbv); the CPU flags alone are not
// enough.
#include "dsp/kernels/lane_state.h"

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
  constexpr uint64_t kXmmYmm = 0x6;      // SSE and AVX state
  constexpr uint64_t kOpmaskZmm = 0xE0;  // opmask, ZMM0-15 upper halves, ZMM16-31
  if ((xcr0 & kXmmYmm) != kXmmYmm) return support;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return support;
  support.avx2 = (ebx & (1u << 5)) != 0;
  support.avx512 = support.avx2 && (ebx & (1u << 16)) != 0 && (xcr0 & kOpmaskZmm) == kOpmaskZmm;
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

}  // namespace tarnwick::dsp::kernels
