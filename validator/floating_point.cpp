/*
 * Reads, sets and prints the calling thread's rounding mode and, where SSE is compiled in, its
 * control register, so that a caller can keep current() and later compare it or hand it to set().
 */
#include "validator/floating_point.h"

#include <cfenv>
#include <cstdio>

#if defined(__SSE__) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>
#define TARNWICK_HAVE_SSE 1
#endif

namespace tarnwick::validator {

FloatingPointControl FloatingPointControl::current() {
  FloatingPointControl c;
#ifdef TARNWICK_HAVE_SSE
  c.sse = _mm_getcsr() & ~0x3Fu;  // without the sticky exception flags
#endif
  c.rounding = std::fegetround();
  return c;
}

void FloatingPointControl::set(const FloatingPointControl& control) {
#ifdef TARNWICK_HAVE_SSE
  // The low six bits are the thread's own sticky flags, kept so that setting a control state
  // neither raises nor clears one.
  _mm_setcsr((control.sse & ~0x3Fu) | (_mm_getcsr() & 0x3Fu));
#endif
  std::fesetround(control.rounding);
}

bool FloatingPointControl::hasSse() {
#ifdef TARNWICK_HAVE_SSE
  return true;
#else
  return false;
#endif
}

std::string FloatingPointControl::describe() const {
  char text[64];
  std::snprintf(text, sizeof text, "SSE control 0x%04X, rounding %d", sse, rounding);
  return text;
}

}  // namespace tarnwick::validator
