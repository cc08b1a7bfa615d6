#include "bench/core_calibration.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace tarnwick::bench {

CpuIdentity identifyCpu() {
  CpuIdentity id;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return id;
  char vendor[13] = {};
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  id.vendor = vendor;
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    const unsigned baseFamily = (a >> 8) & 0xF;
    const unsigned baseModel = (a >> 4) & 0xF;
    id.family = baseFamily == 0xF ? baseFamily + ((a >> 20) & 0xFF) : baseFamily;
    id.modelNumber =
        baseFamily == 0x6 || baseFamily == 0xF ? baseModel + (((a >> 16) & 0xF) << 4) : baseModel;
  }
  if (__get_cpuid(0x80000000, &a, &b, &c, &d) && a >= 0x80000004) {
    unsigned brand[12];
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
      __get_cpuid(0x80000002 + leaf, &brand[4 * leaf], &brand[4 * leaf + 1], &brand[4 * leaf + 2],
                  &brand[4 * leaf + 3]);
    }
    char text[49] = {};
    std::memcpy(text, brand, 48);
    id.model = text;
    const size_t first = id.model.find_first_not_of(' ');
    id.model = first == std::string::npos ? "" : id.model.substr(first);
  }
#endif
  return id;
}

namespace {

CorePeak peakOf(const char* name, double add, double mul, double mixed, double ymmScale,
                double zmmScale, bool storeTakesAddSlot) {
  CorePeak p;
  p.known = true;
  p.name = name;
  for (int w = 0; w < 4; ++w) {
    const double scale = w == 2 ? ymmScale : w == 3 ? zmmScale : 1.0;
    p.adds[w] = add * scale;
    p.multiplies[w] = mul * scale;
    p.mixed[w] = mixed * scale;
  }
  p.storeTakesAddSlot = storeTakesAddSlot;
  return p;
}

}  // namespace

CorePeak corePeak(const std::string& vendor, unsigned family, unsigned modelNumber) {
  if (vendor == "AuthenticAMD") {
    // Two multiply and two add pipes. Zen 1 (and Zen+) has them 128 bits wide
    // and splits a 256-bit operation in two; Zen 2 to Zen 4 have them 256 bits
    // wide, and Zen 4 splits a 512-bit one.
    if (family == 23 && modelNumber < 0x30) return peakOf("AMD Zen 1", 2, 2, 4, 0.5, 0, true);
    if (family == 23) return peakOf("AMD Zen 2", 2, 2, 4, 1, 0, false);
    if (family == 25) return peakOf("AMD Zen 3/Zen 4", 2, 2, 4, 1, 0.5, false);
    // Zen 5: the same two and two, 512 bits wide on the server and desktop
    // parts, which are taken here (the mobile ones split a 512-bit operation).
    if (family == 26) return peakOf("AMD Zen 5", 2, 2, 4, 1, 1, false);
  }
  if (vendor == "GenuineIntel" && family == 6) {
    // Skylake to Rocket Lake and Ice Lake server: two ports, each with a
    // fused multiply-add unit that also does plain adds and multiplies, so two
    // of either (not two of each) per cycle; at 512 bits the server parts'
    // two units are taken. Later cores add separate adders and are not listed.
    static const unsigned kTwoFmaPorts[] = {0x4E, 0x5E, 0x55, 0x8E, 0x9E, 0xA5, 0xA6, 0x66,
                                            0x6A, 0x6C, 0x7D, 0x7E, 0x8C, 0x8D, 0xA7};
    if (std::find(std::begin(kTwoFmaPorts), std::end(kTwoFmaPorts), modelNumber) !=
        std::end(kTwoFmaPorts)) {
      return peakOf("Intel Skylake to Rocket Lake", 2, 2, 2, 1, 1, false);
    }
  }
  return {};
}

namespace {

// Expands the register lists before the macro sees its arguments.
#define TW_CALL(macro, ...) macro(__VA_ARGS__)
#define TW_REPEAT4(x) x x x x
#define TW_REPEAT8(x) TW_REPEAT4(x) TW_REPEAT4(x)
#define TW_REPEAT16(x) TW_REPEAT8(x) TW_REPEAT8(x)
#define TW_REPEAT64(x) TW_REPEAT16(x) TW_REPEAT16(x) TW_REPEAT16(x) TW_REPEAT16(x)

// Every loop runs 64 counted instructions per iteration; the loop's own
// decrement and branch run beside them.
constexpr double kOpsPerIteration = 64;

enum class Loop {
  Clock,
  XmmAdd,
  XmmMul,
  XmmMixed,
  YmmAdd,
  YmmMul,
  YmmMixed,
  ZmmAdd,
  ZmmMul,
  ZmmMixed
};

#if defined(__x86_64__)
// The loops are written as the instructions run, a step of each chain in
// turn: the formatter is kept off them.
// clang-format off

// Eight independent chains, one step each.
#define TW_CHAINS8(op, sse, r0, r1, r2, r3, r4, r5, r6, r7)                                 \
  TW_OP(op, sse, r0) TW_OP(op, sse, r1) TW_OP(op, sse, r2) TW_OP(op, sse, r3)               \
  TW_OP(op, sse, r4) TW_OP(op, sse, r5) TW_OP(op, sse, r6) TW_OP(op, sse, r7)
// Two adds, two multiplies, and so on: the order that comes closest to the
// peak on the cores tried.
#define TW_MIXED16(add, mul, sse, a0, a1, a2, a3, a4, a5, a6, a7, m0, m1, m2, m3, m4, m5, m6, m7) \
  TW_OP(add, sse, a0) TW_OP(add, sse, a1) TW_OP(mul, sse, m0) TW_OP(mul, sse, m1)                \
  TW_OP(add, sse, a2) TW_OP(add, sse, a3) TW_OP(mul, sse, m2) TW_OP(mul, sse, m3)                \
  TW_OP(add, sse, a4) TW_OP(add, sse, a5) TW_OP(mul, sse, m4) TW_OP(mul, sse, m5)                \
  TW_OP(add, sse, a6) TW_OP(add, sse, a7) TW_OP(mul, sse, m6) TW_OP(mul, sse, m7)
// One chain's step, x = x op x, in the two-operand (SSE) or three-operand form.
#define TW_OP(op, sse, r) op " %%" r ",%%" r TW_THIRD_##sse(r) "\n"
#define TW_THIRD_1(r)
#define TW_THIRD_0(r) ",%%" r
#define TW_LOW8 "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#define TW_HIGH8 "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"
#define TW_YLOW8 "ymm0", "ymm1", "ymm2", "ymm3", "ymm4", "ymm5", "ymm6", "ymm7"
#define TW_YHIGH8 "ymm8", "ymm9", "ymm10", "ymm11", "ymm12", "ymm13", "ymm14", "ymm15"
#define TW_ZLOW8 "zmm0", "zmm1", "zmm2", "zmm3", "zmm4", "zmm5", "zmm6", "zmm7"
#define TW_ZHIGH8 "zmm8", "zmm9", "zmm10", "zmm11", "zmm12", "zmm13", "zmm14", "zmm15"
#define TW_XMM_CLOBBERS                                                                      \
  "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",  \
      "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "cc"

// The add chains start at zero and the multiply chains at one, so each chain
// is x = x + x or x = x * x on a value that never changes: no constant takes a
// register, and nothing gets slow (no subnormal, no overflow).
#define TW_SSE_ZEROS(r0, r1, r2, r3, r4, r5, r6, r7)                                        \
  "xorpd %%" r0 ",%%" r0 "\n" "movapd %%" r0 ",%%" r1 "\n" "movapd %%" r0 ",%%" r2 "\n"       \
  "movapd %%" r0 ",%%" r3 "\n" "movapd %%" r0 ",%%" r4 "\n" "movapd %%" r0 ",%%" r5 "\n"      \
  "movapd %%" r0 ",%%" r6 "\n" "movapd %%" r0 ",%%" r7 "\n"
#define TW_SSE_ONES(r0, r1, r2, r3, r4, r5, r6, r7)                                         \
  "movsd %[one],%%" r0 "\n" "unpcklpd %%" r0 ",%%" r0 "\n" "movapd %%" r0 ",%%" r1 "\n"   \
  "movapd %%" r0 ",%%" r2 "\n" "movapd %%" r0 ",%%" r3 "\n" "movapd %%" r0 ",%%" r4 "\n"   \
  "movapd %%" r0 ",%%" r5 "\n" "movapd %%" r0 ",%%" r6 "\n" "movapd %%" r0 ",%%" r7 "\n"
// (vpxord because a 512-bit vxorpd needs more than AVX-512F.)
#define TW_AVX_ZEROS(xorOp, r0, r1, r2, r3, r4, r5, r6, r7)                                  \
  xorOp " %%" r0 ",%%" r0 ",%%" r0 "\n" "vmovapd %%" r0 ",%%" r1 "\n" "vmovapd %%" r0 ",%%" \
  r2 "\n" "vmovapd %%" r0 ",%%" r3 "\n" "vmovapd %%" r0 ",%%" r4 "\n" "vmovapd %%" r0 ",%%" \
  r5 "\n" "vmovapd %%" r0 ",%%" r6 "\n" "vmovapd %%" r0 ",%%" r7 "\n"
#define TW_AVX_ONES(r0, r1, r2, r3, r4, r5, r6, r7)                                          \
  "vbroadcastsd %[one],%%" r0 "\n" "vmovapd %%" r0 ",%%" r1 "\n" "vmovapd %%" r0 ",%%" r2 \
  "\n" "vmovapd %%" r0 ",%%" r3 "\n" "vmovapd %%" r0 ",%%" r4 "\n" "vmovapd %%" r0 ",%%" r5 \
  "\n" "vmovapd %%" r0 ",%%" r6 "\n" "vmovapd %%" r0 ",%%" r7 "\n"

#define TW_LOOP(init, body, tail)                                                        \
  asm volatile(init "1:\n" body "dec %[n]\njnz 1b\n" tail                               \
               : [n] "+r"(iterations)                                                    \
               : [one] "m"(one)                                                          \
               : TW_XMM_CLOBBERS)

// The three loops of one width: adds on the low eight registers, multiplies on
// them, and both (adds low, multiplies high).
#define TW_SSE_LOOPS(Add, Mul, Mixed)                                                       \
  case Loop::Add:                                                                           \
    TW_LOOP(TW_CALL(TW_SSE_ZEROS, TW_LOW8),                                                 \
            TW_REPEAT8(TW_CALL(TW_CHAINS8, "addpd", 1, TW_LOW8)), "");                      \
    break;                                                                                  \
  case Loop::Mul:                                                                           \
    TW_LOOP(TW_CALL(TW_SSE_ONES, TW_LOW8),                                                  \
            TW_REPEAT8(TW_CALL(TW_CHAINS8, "mulpd", 1, TW_LOW8)), "");                      \
    break;                                                                                  \
  case Loop::Mixed:                                                                         \
    TW_LOOP(TW_CALL(TW_SSE_ZEROS, TW_LOW8) TW_CALL(TW_SSE_ONES, TW_HIGH8),                  \
            TW_REPEAT4(TW_CALL(TW_MIXED16, "addpd", "mulpd", 1, TW_LOW8, TW_HIGH8)),         \
            "");                                                                            \
    break;
#define TW_AVX_LOOPS(Add, Mul, Mixed, xorOp, low8, high8)                                   \
  case Loop::Add:                                                                           \
    TW_LOOP(TW_CALL(TW_AVX_ZEROS, xorOp, low8),                                             \
            TW_REPEAT8(TW_CALL(TW_CHAINS8, "vaddpd", 0, low8)), "vzeroupper\n");                \
    break;                                                                                  \
  case Loop::Mul:                                                                           \
    TW_LOOP(TW_CALL(TW_AVX_ONES, low8), TW_REPEAT8(TW_CALL(TW_CHAINS8, "vmulpd", 0, low8)),   \
            "vzeroupper\n");                                                                \
    break;                                                                                  \
  case Loop::Mixed:                                                                         \
    TW_LOOP(TW_CALL(TW_AVX_ZEROS, xorOp, low8) TW_CALL(TW_AVX_ONES, high8),                 \
            TW_REPEAT4(TW_CALL(TW_MIXED16, "vaddpd", "vmulpd", 0, low8, high8)),            \
            "vzeroupper\n");                                                                \
    break;

void runLoop(Loop loop, long iterations) {
  const double one = 1.0;
  switch (loop) {
    case Loop::Clock: {
      long acc = 0;
      const long step = 1;
      asm volatile("1:\n" TW_REPEAT64("add %[step],%[acc]\n") "dec %[n]\njnz 1b\n"
                   : [n] "+r"(iterations), [acc] "+r"(acc)
                   : [step] "r"(step)
                   : "cc");
      break;
    }
    TW_SSE_LOOPS(XmmAdd, XmmMul, XmmMixed)
    TW_AVX_LOOPS(YmmAdd, YmmMul, YmmMixed, "vxorpd", TW_YLOW8, TW_YHIGH8)
    TW_AVX_LOOPS(ZmmAdd, ZmmMul, ZmmMixed, "vpxord", TW_ZLOW8, TW_ZHIGH8)
  }
}

// clang-format on
constexpr bool kLoopsBuilt = true;

#else

void runLoop(Loop, long) {}
constexpr bool kLoopsBuilt = false;

#endif

double secondsOf(Loop loop, long iterations) {
  const auto begin = std::chrono::steady_clock::now();
  runLoop(loop, iterations);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Enough iterations for about `seconds`.
long iterationsFor(Loop loop, double seconds) {
  long n = 1000;
  double t = secondsOf(loop, n);
  while (t < seconds / 8 && n < (1L << 40)) {
    n *= 2;
    t = secondsOf(loop, n);
  }
  return std::max(1L, static_cast<long>(static_cast<double>(n) * seconds / std::max(t, 1e-9)));
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

double measureCoreHz() {
  if (!kLoopsBuilt) return 0;
  static const long iterations = iterationsFor(Loop::Clock, 0.001);
  std::vector<double> rates;
  for (int i = 0; i < 3; ++i)
    rates.push_back(kOpsPerIteration * iterations / secondsOf(Loop::Clock, iterations));
  return median(rates);
}

Calibration calibrate(int rounds, double secondsPerRun) {
  Calibration result;
  if (!kLoopsBuilt) return result;
  result.available = true;
#if defined(__x86_64__)
  const bool avx = __builtin_cpu_supports("avx");
  const bool avx512 = __builtin_cpu_supports("avx512f");
#else
  const bool avx = false;
  const bool avx512 = false;
#endif
  std::vector<Loop> loops = {Loop::Clock, Loop::XmmAdd, Loop::XmmMul, Loop::XmmMixed};
  if (avx) loops.insert(loops.end(), {Loop::YmmAdd, Loop::YmmMul, Loop::YmmMixed});
  if (avx512) loops.insert(loops.end(), {Loop::ZmmAdd, Loop::ZmmMul, Loop::ZmmMixed});
  std::vector<long> iterations;
  for (Loop loop : loops) iterations.push_back(iterationsFor(loop, secondsPerRun));

  // Instructions per second of each loop, per round; the clock runs between
  // every two other loops so that each rate has a clock measured beside it.
  std::vector<std::vector<double>> perCycle(loops.size());
  std::vector<double> clock;
  for (int round = 0; round < std::max(1, rounds); ++round) {
    for (size_t i = 1; i < loops.size(); ++i) {
      const double before =
          kOpsPerIteration * iterations[0] / secondsOf(Loop::Clock, iterations[0]);
      const double rate = kOpsPerIteration * iterations[i] / secondsOf(loops[i], iterations[i]);
      const double after = kOpsPerIteration * iterations[0] / secondsOf(Loop::Clock, iterations[0]);
      clock.push_back(before);
      clock.push_back(after);
      perCycle[i].push_back(rate / ((before + after) / 2));
    }
  }
  result.coreHz = median(clock);
  auto at = [&](Loop loop) {
    const auto it = std::find(loops.begin(), loops.end(), loop);
    return it == loops.end() ? 0.0 : median(perCycle[static_cast<size_t>(it - loops.begin())]);
  };
  result.xmm = {at(Loop::XmmAdd), at(Loop::XmmMul), at(Loop::XmmMixed)};
  result.ymm = {at(Loop::YmmAdd), at(Loop::YmmMul), at(Loop::YmmMixed)};
  result.zmm = {at(Loop::ZmmAdd), at(Loop::ZmmMul), at(Loop::ZmmMixed)};
  return result;
}

}  // namespace tarnwick::bench
