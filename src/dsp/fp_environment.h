#pragma once
// Hosts often run their audio thread with flush-to-zero and denormals-are-zero
// switched on, or with other rounding; either would change our output bits. A
// processing call therefore runs under the IEEE defaults and gives the caller its
// own state back on the way out.

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>
#define TARNWICK_HAS_MXCSR 1
#endif

namespace tarnwick::dsp {

class ScopedIeeeDefaults {
 public:
  ScopedIeeeDefaults() noexcept {
#ifdef TARNWICK_HAS_MXCSR
    savedMxcsr_ = _mm_getcsr();
    _mm_setcsr(kDefaultMxcsr);
#endif
#if defined(__i386__)
    // The C library's pow may still use the x87 unit on 32-bit x86.
    __asm__ volatile("fnstcw %0" : "=m"(savedX87_));
    const uint16_t defaults = kDefaultX87;
    __asm__ volatile("fldcw %0" : : "m"(defaults));
#endif
  }
  ~ScopedIeeeDefaults() {
#ifdef TARNWICK_HAS_MXCSR
    _mm_setcsr(savedMxcsr_);
#endif
#if defined(__i386__)
    __asm__ volatile("fldcw %0" : : "m"(savedX87_));
#endif
  }
  ScopedIeeeDefaults(const ScopedIeeeDefaults&) = delete;
  ScopedIeeeDefaults& operator=(const ScopedIeeeDefaults&) = delete;

 private:
#ifdef TARNWICK_HAS_MXCSR
  // All exceptions masked, round to nearest, no flush-to-zero, no denormals-are-zero.
  static constexpr unsigned kDefaultMxcsr = 0x1F80;
  unsigned savedMxcsr_;
#endif
#if defined(__i386__)
  // All exceptions masked, round to nearest, 64-bit significand.
  static constexpr uint16_t kDefaultX87 = 0x037F;
  uint16_t savedX87_;
#endif
};

}  // namespace tarnwick::dsp
