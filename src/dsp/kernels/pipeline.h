#pragma once
// The chain as a software pipeline over frames, written once for any vector
// width. Each kernel's translation unit defines its vector type and includes this
// file; everything here has internal linkage, so the copies built for different
// instruction sets never meet in the linker.
//
// A vector type V provides, all on vectors of V::kWidth doubles:
//   T, Mask; load/store (64-byte aligned), broadcast, add, sub, mul, absolute,
//   max/min with the x86 rule (the second operand when either is NaN),
//   greater/lessEqual (ordered, false for NaN) giving a Mask, select(mask, a, b)
//   (a where the mask is set), either(mask, mask), anyOf(mask);
//   handOn(previous, current): this step's inputs for the register holding
//     `current`'s stages: the last stage's output of `previous`, then all but
//     the last stage's output of `current`;
//   takeInput(left, right, current): the same for the first register, with the
//     new frame in place of the previous register;
//   storeLastStage(v, left, right): the last stage's two outputs;
//   kBandSumsInRegisters: whether the cascade keeps the band sums in registers
//     or in the step scratch (whichever measures faster);
//   kGainsAmidCascade: whether a step over all registers forms the stage gains
//     in pieces between the cascade's bands or all before it (whichever
//     measures faster; the shorter steps of the fill and drain always spread
//     them).
//
// Every lane performs the reference chain's operations in its order; the
// comments give the reference's expressions where the order is not obvious.

#include <utility>

#include "dsp/gain_sine.h"
#include "dsp/kernels/lane_state.h"

// A kernel needs its steps inlined whole, so that the arrays of vectors in
// them become registers. A test running the pipeline on emulated vectors may
// define both as plain inlining before including this, to build in seconds.
#ifndef TARNWICK_ALWAYS_INLINE
#define TARNWICK_ALWAYS_INLINE inline __attribute__((always_inline))
#define TARNWICK_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))
#endif

namespace tarnwick::dsp::kernels {
namespace {

template <class V>
class Pipeline {
  using T = typename V::T;
  using Mask = typename V::Mask;

 public:
  static constexpr int kWidth = V::kWidth;
  static constexpr int kRegisters = kLaneCount / kWidth;
  static constexpr int kStagesPerRegister = kWidth / kChannelCount;
  static_assert(kRegisters * kWidth == kLaneCount && kStagesPerRegister >= 1,
                "a vector holds whole stages");

  // Step t works on frame t - s in stage s, for t from 0 to frames + 14. In the
  // first and last fifteen steps only some stages have a frame. A step runs
  // the registers that hold those stages (and a few more where no step is
  // built for their number, see stepWidth); the idle stages inside it are put
  // back: one that runs before its first frame is restored from the lanes as
  // the call found them when its first frame comes, one that runs after its
  // last frame is saved before that and restored at the end.
  static bool run(KernelLanes& lanes, const KernelBlock& block, double* left, double* right,
                  int32_t frames) {
    Pipeline pipeline(lanes, block);
    T out[kRegisters];
    for (T& v : out) v = V::broadcast(0.0);
    // v - v is 0 for a finite v and NaN otherwise, and a NaN stays in the sum.
    T finite = V::broadcast(0.0);

    uint32_t ranEarly = 0;  // stages run before their first frame
    uint32_t saved = 0;     // finished stages saved in lanes.finished
    const int32_t steps = frames + kStageCount - 1;
    for (int32_t t = 0; t < steps; ++t) {
      // From step 16 to the last frame every stage has a frame.
      if (t == kStageCount && frames > kStageCount) {
        t = pipeline.steadySteps(t, frames, left, right, out, finite);
      }
      if (t < kStageCount && (ranEarly >> t & 1u)) copyStage(lanes.current, lanes.start, t);

      const bool haveFrame = t < frames;
      const int firstStage = haveFrame ? 0 : static_cast<int>(t - frames + 1);
      const int lastStage = t < kStageCount ? static_cast<int>(t) : kStageCount - 1;
      const int first = firstStage / kStagesPerRegister;
      const int count = lastStage / kStagesPerRegister - first + 1;
      const int span = stepWidth(count);
      const int start = first < kRegisters - span ? first : kRegisters - span;

      const int spanFirstStage = start * kStagesPerRegister;
      const int spanEndStage = (start + span) * kStagesPerRegister;
      for (int s = spanFirstStage; s < spanEndStage; ++s) {
        if (s > lastStage) ranEarly |= 1u << s;
        if (s < firstStage && !(saved >> s & 1u)) {
          copyStage(lanes.finished, lanes.current, s);
          saved |= 1u << s;
        }
      }

      const double inL = haveFrame ? left[t] : 0.0;
      const double inR = haveFrame ? right[t] : 0.0;
      pipeline.stepOfWidth<1>(span, start, inL, inR, out);
      if (t >= kStageCount - 1) {
        const int32_t frame = t - (kStageCount - 1);
        const T last = out[kRegisters - 1];
        V::storeLastStage(last, left + frame, right + frame);
        finite = V::add(finite, V::sub(last, last));
      }
    }
    for (int s = 0; s < kStageCount; ++s) {
      if (saved >> s & 1u) copyStage(lanes.current, lanes.finished, s);
    }
    // Only the last stage's lanes of the last register are results.
    double results[2];
    V::storeLastStage(finite, results, results + 1);
    return results[0] == 0.0 && results[1] == 0.0;
  }

 private:
  // Steps first .. end - 1, all of them with a frame in every stage; returns
  // end. The outputs handed from step to step stay in registers here.
  __attribute__((noinline)) int32_t steadySteps(int32_t first, int32_t end, double* left,
                                                double* right, T (&out)[kRegisters],
                                                T& finite) const {
    Pipeline local(*this);  // see singleStep
    T handOver[kRegisters];
    for (int j = 0; j < kRegisters; ++j) handOver[j] = out[j];
    for (int32_t t = first; t < end; ++t) {
      local.step<kRegisters>(0, left[t], right[t], handOver);
      const int32_t frame = t - (kStageCount - 1);
      const T last = handOver[kRegisters - 1];
      V::storeLastStage(last, left + frame, right + frame);
      finite = V::add(finite, V::sub(last, last));
    }
    for (int j = 0; j < kRegisters; ++j) out[j] = handOver[j];
    return end;
  }

  // Which sine branches some lane of the step takes.
  struct GainBranches {
    bool small = false;
    bool large = false;
  };
  // The polynomial terms after the first two: kGainSineS[5] .. [0] for the
  // small branch, kGainSineC[4] .. [0] for the large one.
  static constexpr int kSineTerms = 6;
  static constexpr int kLargeSineTerms = 5;

  // The rows of the step scratch.
  enum ScratchRow { kBandSum, kStage, kGain, kV, kSmallZ, kSmallP, kLargeX, kLargeZ, kLargeQ };
  static_assert(kLargeQ < kStepScratchRows, "the step scratch has a row for each");

  Pipeline(KernelLanes& lanes, const KernelBlock& block)
      : lanes_(lanes.current), block_(block), scratch_(lanes.stepScratch) {}

  static void copyStage(LaneState& to, const LaneState& from, int stage) {
    const int l = 2 * stage;
    const int r = l + 1;
    for (int b = 0; b < kBandCount; ++b) {
      to.low[b][l] = from.low[b][l];
      to.low[b][r] = from.low[b][r];
      to.diff[b][l] = from.diff[b][l];
      to.diff[b][r] = from.diff[b][r];
    }
    double* const toLevels[] = {to.levelNew, to.levelPrev, to.levelOld, to.levelSum,
                                to.windowPhase};
    const double* const fromLevels[] = {from.levelNew, from.levelPrev, from.levelOld, from.levelSum,
                                        from.windowPhase};
    for (int i = 0; i < 5; ++i) {
      toLevels[i][l] = fromLevels[i][l];
      toLevels[i][r] = fromLevels[i][r];
    }
  }

  // The widths a step is built for: every width up to eight registers, then
  // half as many again each time. Each width is a copy of the whole step, so
  // with sixteen registers not every width gets one (that would double the
  // kernel's build time); a step then runs the next wider one.
  static constexpr int nextStepWidth(int n) { return n < 8 ? n + 1 : n + n / 2; }
  static int stepWidth(int count) {
    int width = 1;
    while (width < count) width = nextStepWidth(width);
    return width < kRegisters ? width : kRegisters;
  }

  // Runs step<width>, with width a constant inside it.
  template <int N>
  TARNWICK_ALWAYS_INLINE void stepOfWidth(int width, int start, double inL, double inR,
                                          T (&out)[kRegisters]) const {
    if constexpr (N >= kRegisters) {
      singleStep<kRegisters>(0, inL, inR, out);
    } else if (width == N) {
      singleStep<N>(start, inL, inR, out);
    } else {
      stepOfWidth<nextStepWidth(N)>(width, start, inL, inR, out);
    }
  }
  // The vector stores may alias anything, so the compiler would reload this
  // object's pointers after each of them; a copy of it that never leaves the
  // function keeps them in registers.
  template <int N>
  __attribute__((noinline)) void singleStep(int start, double inL, double inR,
                                            T (&out)[kRegisters]) const {
    Pipeline local(*this);
    local.step<N>(start, inL, inR, out);
  }

  // Calls f(j) for j = 0 .. N - 1, with j a constant in each call once
  // inlined, so that arrays indexed by j become plain values the compiler keeps
  // in registers.
  template <int N, typename F>
  static TARNWICK_ALWAYS_INLINE void forRegisters(F&& f) {
    unrolled(f, std::make_integer_sequence<int, N>{});
  }
  template <typename F, int... J>
  static TARNWICK_ALWAYS_INLINE void unrolled(F& f, std::integer_sequence<int, J...>) {
    (f(J), ...);
  }

  double* row(ScratchRow r, int j) const { return scratch_[r] + j * kWidth; }

  // One step over registers start .. start + N - 1. `out` holds the previous
  // step's outputs on entry and this step's on return.
  template <int N>
  TARNWICK_ALWAYS_INLINE void step(int start, double inL, double inR, T (&out)[kRegisters]) {
    if constexpr (N == kRegisters) start = 0;
    T x[kRegisters];
    forRegisters<N>([&](int j) TARNWICK_ALWAYS_INLINE_LAMBDA {
      const int r = start + j;
      x[j] = r == 0 ? V::takeInput(inL, inR, out[0]) : V::handOn(out[r > 0 ? r - 1 : 0], out[r]);
    });

    // The window phase does not depend on the audio. In most steps no lane
    // closes a window, and then the envelope and the stage gain depend only on
    // stored levels: they are formed alongside the cascade and stay off the
    // step's critical path. The advanced phase is stored as it is; where it
    // passed 1.0, the closing path below tells so from the stored value.
    const T windowStep = V::broadcast(block_.windowStep);
    const T one = V::broadcast(1.0);
    const T zero = V::broadcast(0.0);
    Mask closing[N];
    forRegisters<N>([&](int j) TARNWICK_ALWAYS_INLINE_LAMBDA {
      double* phase = lanes_.windowPhase + (start + j) * kWidth;
      const T advanced = V::add(V::load(phase), windowStep);
      V::store(phase, advanced);
      closing[j] = j == 0 ? V::greater(advanced, one)
                          : V::either(closing[j > 0 ? j - 1 : 0], V::greater(advanced, one));
    });
    const bool anyCloses = V::anyOf(closing[N - 1]);
    T sum[kRegisters];
    forRegisters<N>([&](int j) TARNWICK_ALWAYS_INLINE_LAMBDA {
      if constexpr (V::kBandSumsInRegisters) {
        sum[j] = zero;
      } else {
        V::store(row(kBandSum, j), zero);
      }
    });
    if (!anyCloses && !V::kGainsAmidCascade && N == kRegisters) {
      stageGains<N>(start);
      cascade<N>(start, x, sum);
    } else if (!anyCloses) {
      // The gains are formed in pieces between the bands: each piece is ready
      // to run when it is reached and fills pipe slots the cascade leaves
      // free; spread over the cascade rather than packed after its first
      // bands, they take fewer of the slots its critical path needs.
      GainBranches branches;
      static_assert(kSineTerms == 6 && kBandCount > 10, "a band for every piece");
      for (int b = 0; b < kBandCount; ++b) {
        cascadeRow<N>(start, b, x, sum);
        switch (b) {
          case 0:
            gainPiece<kEnvelope, N>(start, branches);
            break;
          case 2:
            gainPiece<kClamp, N>(start, branches);
            break;
          case 4:
            gainPiece<kFirstTerms, N>(start, branches);
            break;
          case 6:
            sineTerms<N>(0, branches);
            break;
          case 8:
            sineTerms<N>(2, branches);
            break;
          case 9:
            sineTerms<N>(4, branches);
            break;
          case 10:
            gainPiece<kCombine, N>(start, branches);
            break;
          default:
            break;
        }
      }
    } else {
      // A window closes: the gains need this step's levels, so they follow the
      // cascade.
      cascade<N>(start, x, sum);
    }

    T stage[kRegisters];
    forRegisters<N>([&](int j) TARNWICK_ALWAYS_INLINE_LAMBDA {
      stage[j] = V::add(x[j], V::kBandSumsInRegisters ? sum[j] : V::load(row(kBandSum, j)));
      double* levelSum = lanes_.levelSum + (start + j) * kWidth;
      // levelSum = levelSum + |stage| * windowStep
      const T accumulated = V::add(V::load(levelSum), V::mul(V::absolute(stage[j]), windowStep));
      if (anyCloses) {
        double* phase = lanes_.windowPhase + (start + j) * kWidth;
        const T advanced = V::load(phase);
        const Mask closes = V::greater(advanced, one);
        V::store(phase, V::select(closes, zero, advanced));
        double* levelNew = lanes_.levelNew + (start + j) * kWidth;
        double* levelPrev = lanes_.levelPrev + (start + j) * kWidth;
        double* levelOld = lanes_.levelOld + (start + j) * kWidth;
        const T newest = V::load(levelNew);
        const T previous = V::load(levelPrev);
        V::store(levelOld, V::select(closes, previous, V::load(levelOld)));
        V::store(levelPrev, V::select(closes, newest, previous));
        V::store(levelNew, V::select(closes, accumulated, newest));
        V::store(levelSum, V::select(closes, zero, accumulated));
        V::store(row(kStage, j), stage[j]);
      } else {
        V::store(levelSum, accumulated);
        out[start + j] = V::mul(V::load(row(kGain, j)), stage[j]);
      }
    });
    if (anyCloses) {
      stageGains<N>(start);
      forRegisters<N>([&](int j) TARNWICK_ALWAYS_INLINE_LAMBDA {
        out[start + j] = V::mul(V::load(row(kGain, j)), V::load(row(kStage, j)));
      });
    }
  }

  // The whole cascade, two bands a round: the section outputs then alternate
  // between two sets of registers instead of being moved back after each band.
  template <int N>
  TARNWICK_ALWAYS_INLINE void cascade(int start, T (&x)[kRegisters], T (&sum)[kRegisters]) {
    static_assert(kBandCount % 2 == 0, "bands come in pairs");
    for (int b = 0; b < kBandCount; b += 2) {
      cascadeRow<N>(start, b, x, sum);
      cascadeRow<N>(start, b + 1, x, sum);
    }
  }

  // Band b's sections for registers start .. start + N - 1: each updates its
  // two state values, adds the band it removed to the band sum, and hands its
  // low-pass output on as the next band's input.
  template <int N>
  TARNWICK_ALWAYS_INLINE void cascadeRow(int start, int b, T (&x)[kRegisters],
                                         T (&sum)[kRegisters]) {
    const T c = V::broadcast(block_.coeff[b]);
    const T k = V::broadcast(block_.complement[b]);
    const T g = V::broadcast(block_.bandGain[b]);
    double* low = lanes_.low[b] + start * kWidth;
    double* diff = lanes_.diff[b] + start * kWidth;
    // A section's tail (its new low value and its share of the band sum) is
    // off the critical path; it is placed after the next section's critical
    // part.
    T m[N], input[N];
    forRegisters<N>([&](int j) TARNWICK_ALWAYS_INLINE_LAMBDA {
      // d' = (x - a) * c + k * d
      const T d = V::add(V::mul(V::sub(x[j], V::load(low + j * kWidth)), c),
                         V::mul(k, V::load(diff + j * kWidth)));
      V::store(diff + j * kWidth, d);
      // m = (d' * c + a) * k; y = x * c + m. Loading a again (the store above
      // might, for all the compiler knows, have changed it) lets both uses
      // take it from memory instead of taking a register.
      m[j] = V::mul(V::add(V::mul(d, c), V::load(low + j * kWidth)), k);
      input[j] = x[j];
      x[j] = V::add(V::mul(x[j], c), m[j]);
      if (j > 0) {
        const int i = j > 0 ? j - 1 : 0;
        sectionTail(low + i * kWidth, sum[i], row(kBandSum, i), m[i], x[i], input[i], c, g);
      }
    });
    sectionTail(low + (N - 1) * kWidth, sum[N - 1], row(kBandSum, N - 1), m[N - 1], x[N - 1],
                input[N - 1], c, g);
  }

  // low = m + y * c; sum = sum + (x - y) * gain
  // The band sum is kept in `sum` or in the scratch row `sumRow`, as the
  // kernel chooses.
  static TARNWICK_ALWAYS_INLINE void sectionTail(double* low, T& sum, double* sumRow, T m, T y, T x,
                                                 T c, T g) {
    V::store(low, V::add(m, V::mul(y, c)));
    if constexpr (V::kBandSumsInRegisters) {
      sum = V::add(sum, V::mul(V::sub(x, y), g));
    } else {
      V::store(sumRow, V::add(V::load(sumRow), V::mul(V::sub(x, y), g)));
    }
  }

  // The stage gains of registers start .. start + N - 1 into the kGain row,
  // from the window phases and levels as stored: 1 - sin(v) for
  // v = clamp((env * gainMax) * 0.23, 0, pi/2), with gainSine's two branches
  // in its operation order.
  //
  // Each register's sine is a long chain of dependent operations. It is formed
  // in pieces, a step of the chain at a time across all registers, so that a
  // piece never waits for the one before; the values in between wait in the
  // scratch rows. A sine branch is evaluated only if some lane takes it.
  enum GainPiece {
    kEnvelope,    // env from the levels and the phase
    kClamp,       // v, and which branches are taken
    kFirstTerms,  // the first two terms of each polynomial
    kCombine,     // the branches' last operations, the choice, 1 - sine
  };

  // Forms the gains in one go.
  template <int N>
  TARNWICK_ALWAYS_INLINE void stageGains(int start) {
    GainBranches branches;
    gainPiece<kEnvelope, N>(start, branches);
    gainPiece<kClamp, N>(start, branches);
    gainPiece<kFirstTerms, N>(start, branches);
    for (int term = 0; term < kSineTerms; term += 2) sineTerms<N>(term, branches);
    gainPiece<kCombine, N>(start, branches);
  }

  // Remaining terms `term` and `term` + 1: p = S[i] + z * p for i = 5 .. 0
  // (terms 0 .. 5) and q = C[i] + z * q for i = 4 .. 0 (terms 0 .. 4).
  template <int N>
  TARNWICK_ALWAYS_INLINE void sineTerms(int term, const GainBranches& branches) {
    if (branches.small) {
      const T first = V::broadcast(kGainSineS[5 - term]);
      const T second = V::broadcast(kGainSineS[4 - term]);
      forRegisters<N>([&](int j) TARNWICK_ALWAYS_INLINE_LAMBDA {
        const T z = V::load(row(kSmallZ, j));
        const T p = V::add(first, V::mul(z, V::load(row(kSmallP, j))));
        V::store(row(kSmallP, j), V::add(second, V::mul(z, p)));
      });
    }
    if (branches.large) {
      const T first = V::broadcast(kGainSineC[4 - term]);
      const bool both = term + 1 < kLargeSineTerms;
      const T second = V::broadcast(kGainSineC[both ? 3 - term : 0]);
      forRegisters<N>([&](int j) TARNWICK_ALWAYS_INLINE_LAMBDA {
        const T z = V::load(row(kLargeZ, j));
        const T q = V::add(first, V::mul(z, V::load(row(kLargeQ, j))));
        V::store(row(kLargeQ, j), both ? V::add(second, V::mul(z, q)) : q);
      });
    }
  }

  template <GainPiece kPiece, int N>
  TARNWICK_ALWAYS_INLINE void gainPiece(int start, GainBranches& branches) {
    if constexpr (kPiece == kEnvelope) {
      forRegisters<N>([&](int j) TARNWICK_ALWAYS_INLINE_LAMBDA {
        const double* phase = lanes_.windowPhase + (start + j) * kWidth;
        const T t = V::mul(V::broadcast(block_.interpScale), V::load(phase));
        const T u = V::sub(V::broadcast(1.0), t);
        const T newest = V::load(lanes_.levelNew + (start + j) * kWidth);
        const T previous = V::load(lanes_.levelPrev + (start + j) * kWidth);
        const T oldest = V::load(lanes_.levelOld + (start + j) * kWidth);
        // ((old * u + prev * t) * u + prev) + (new * t + prev * u) * t
        const T env =
            V::add(V::add(V::mul(V::add(V::mul(oldest, u), V::mul(previous, t)), u), previous),
                   V::mul(V::add(V::mul(newest, t), V::mul(previous, u)), t));
        V::store(row(kV, j), env);
      });
    } else if constexpr (kPiece == kClamp) {
      const T split = V::broadcast(kGainSineSplit);
      Mask small[N], large[N];
      forRegisters<N>([&](int j) TARNWICK_ALWAYS_INLINE_LAMBDA {
        const T env = V::load(row(kV, j));
        T v = V::mul(V::mul(env, V::broadcast(block_.gainMax)), V::broadcast(0.23));
        v = V::min(V::max(v, V::broadcast(0.0)), V::broadcast(kGainSinePio2Hi));
        V::store(row(kV, j), v);
        const int before = j > 0 ? j - 1 : 0;
        small[j] =
            j == 0 ? V::lessEqual(v, split) : V::either(small[before], V::lessEqual(v, split));
        large[j] = j == 0 ? V::greater(v, split) : V::either(large[before], V::greater(v, split));
      });
      branches.small = V::anyOf(small[N - 1]);
      branches.large = V::anyOf(large[N - 1]);
    } else if constexpr (kPiece == kFirstTerms) {
      if (branches.small) {
        forRegisters<N>([&](int j) TARNWICK_ALWAYS_INLINE_LAMBDA {
          const T v = V::load(row(kV, j));
          const T z = V::mul(v, v);
          V::store(row(kSmallZ, j), z);
          V::store(row(kSmallP, j),
                   V::add(V::broadcast(kGainSineS[6]), V::mul(z, V::broadcast(kGainSineS[7]))));
        });
      }
      if (branches.large) {
        forRegisters<N>([&](int j) TARNWICK_ALWAYS_INLINE_LAMBDA {
          const T x = V::sub(V::broadcast(kGainSinePio2Hi), V::load(row(kV, j)));
          const T z = V::mul(x, x);
          V::store(row(kLargeX, j), x);
          V::store(row(kLargeZ, j), z);
          V::store(row(kLargeQ, j),
                   V::add(V::broadcast(kGainSineC[5]), V::mul(z, V::broadcast(kGainSineC[6]))));
        });
      }
    } else if constexpr (kPiece == kCombine) {
      const T one = V::broadcast(1.0);
      const T split = V::broadcast(kGainSineSplit);
      auto smallSine = [&](int j) TARNWICK_ALWAYS_INLINE_LAMBDA {
        const T v = V::load(row(kV, j));
        return V::add(v, V::mul(V::mul(V::load(row(kSmallZ, j)), v), V::load(row(kSmallP, j))));
      };
      auto largeSine = [&](int j) TARNWICK_ALWAYS_INLINE_LAMBDA {
        const T x = V::load(row(kLargeX, j));
        const T z = V::load(row(kLargeZ, j));
        const T hz = V::mul(V::broadcast(0.5), z);
        const T w = V::sub(one, hz);
        const T wErr = V::sub(V::sub(one, w), hz);
        const T tail = V::sub(V::mul(V::mul(z, z), V::load(row(kLargeQ, j))),
                              V::mul(x, V::broadcast(kGainSinePio2Lo)));
        return V::add(w, V::add(wErr, tail));
      };
      if (branches.small && branches.large) {
        forRegisters<N>([&](int j) TARNWICK_ALWAYS_INLINE_LAMBDA {
          const Mask takesSmall = V::lessEqual(V::load(row(kV, j)), split);
          V::store(row(kGain, j), V::sub(one, V::select(takesSmall, smallSine(j), largeSine(j))));
        });
      } else if (branches.small) {
        forRegisters<N>([&](int j) TARNWICK_ALWAYS_INLINE_LAMBDA {
          V::store(row(kGain, j), V::sub(one, smallSine(j)));
        });
      } else {
        forRegisters<N>([&](int j) TARNWICK_ALWAYS_INLINE_LAMBDA {
          V::store(row(kGain, j), V::sub(one, largeSine(j)));
        });
      }
    }
  }

  LaneState& lanes_;
  const KernelBlock& block_;
  double (*const scratch_)[kLaneCount];
};

}  // namespace
}  // namespace tarnwick::dsp::kernels
