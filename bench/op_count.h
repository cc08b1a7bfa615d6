#pragma once
// The reference chain's operations per frame, counted by running it on a
// number type that counts what it does, so the benchmark's floors follow the
// chain as it is written rather than a hand count.
//
// A value remembers whether it depends only on the block values (the section
// coefficients, the band gains, literals): such operations are the same for
// every frame and a kernel forms them once per block, so they are counted
// apart. Stores to the state are counted by the state's slots, by kind.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/core_calibration.h"
#include "dsp/processor.h"
#include "dsp/reference_chain.h"

namespace tarnwick::bench {

struct OpCounts {
  double multiplies = 0;
  double adds = 0;  // additions and subtractions
  double divisions = 0;
  double comparisons = 0;  // including min and max
  double signOps = 0;      // fabs
  double sectionStores = 0;
  double levelStores = 0;  // levels, level sums and window phases
  // Operations whose operands depend only on the block values.
  double blockMultiplies = 0;
  double blockAdds = 0;

  OpCounts& operator+=(const OpCounts& o) {
    multiplies += o.multiplies;
    adds += o.adds;
    divisions += o.divisions;
    comparisons += o.comparisons;
    signOps += o.signOps;
    sectionStores += o.sectionStores;
    levelStores += o.levelStores;
    blockMultiplies += o.blockMultiplies;
    blockAdds += o.blockAdds;
    return *this;
  }
  OpCounts scaled(double factor) const {
    OpCounts r = *this;
    for (double* f : {&r.multiplies, &r.adds, &r.divisions, &r.comparisons, &r.signOps,
                      &r.sectionStores, &r.levelStores, &r.blockMultiplies, &r.blockAdds}) {
      *f *= factor;
    }
    return r;
  }
};

// What the counting operations add to; single-threaded use only.
inline OpCounts countedOps;

// A double that counts every operation done on it.
struct CountedDouble {
  double value = 0.0;
  bool blockOnly = true;

  CountedDouble() = default;
  CountedDouble(double v) : value(v) {}  // NOLINT: literals and block values mix in freely
  CountedDouble(double v, bool fromBlock) : value(v), blockOnly(fromBlock) {}
};

inline CountedDouble countedArithmetic(double value, const CountedDouble& a, const CountedDouble& b,
                                       double& count, double& blockCount) {
  const bool fromBlock = a.blockOnly && b.blockOnly;
  (fromBlock ? blockCount : count) += 1;
  return {value, fromBlock};
}
inline CountedDouble operator+(CountedDouble a, CountedDouble b) {
  return countedArithmetic(a.value + b.value, a, b, countedOps.adds, countedOps.blockAdds);
}
inline CountedDouble operator-(CountedDouble a, CountedDouble b) {
  return countedArithmetic(a.value - b.value, a, b, countedOps.adds, countedOps.blockAdds);
}
inline CountedDouble operator*(CountedDouble a, CountedDouble b) {
  return countedArithmetic(a.value * b.value, a, b, countedOps.multiplies,
                           countedOps.blockMultiplies);
}
inline CountedDouble operator/(CountedDouble a, CountedDouble b) {
  countedOps.divisions += 1;
  return {a.value / b.value, a.blockOnly && b.blockOnly};
}
inline bool countedComparison(bool result) {
  countedOps.comparisons += 1;
  return result;
}
inline bool operator<(CountedDouble a, CountedDouble b) {
  return countedComparison(a.value < b.value);
}
inline bool operator>(CountedDouble a, CountedDouble b) {
  return countedComparison(a.value > b.value);
}
inline bool operator<=(CountedDouble a, CountedDouble b) {
  return countedComparison(a.value <= b.value);
}
inline bool operator>=(CountedDouble a, CountedDouble b) {
  return countedComparison(a.value >= b.value);
}
inline CountedDouble fmin(CountedDouble a, CountedDouble b) {
  countedOps.comparisons += 1;
  return {std::fmin(a.value, b.value), a.blockOnly && b.blockOnly};
}
inline CountedDouble fmax(CountedDouble a, CountedDouble b) {
  countedOps.comparisons += 1;
  return {std::fmax(a.value, b.value), a.blockOnly && b.blockOnly};
}
inline CountedDouble fabs(CountedDouble a) {
  countedOps.signOps += 1;
  return {std::fabs(a.value), a.blockOnly};
}

// A state slot: reading it gives a value that depends on the frames, writing it
// counts a store of its kind.
template <double OpCounts::*kStores>
struct CountedSlot {
  double value = 0.0;

  operator CountedDouble() const { return {value, false}; }  // NOLINT: reads like a double
  CountedSlot& operator=(const CountedDouble& v) {
    countedOps.*kStores += 1;
    value = v.value;
    return *this;
  }
  CountedSlot& operator=(const CountedSlot& other) { return *this = CountedDouble(other); }
};

using SectionSlot = CountedSlot<&OpCounts::sectionStores>;
using LevelSlot = CountedSlot<&OpCounts::levelStores>;

// ProcessorState's members as the chain uses them, in counting slots. The band
// gains are block values.
struct CountingState {
  SectionSlot bandLowL[dsp::kStageCapacity][dsp::kBandCapacity];
  SectionSlot bandDiffL[dsp::kStageCapacity][dsp::kBandCapacity];
  SectionSlot bandLowR[dsp::kStageCapacity][dsp::kBandCapacity];
  SectionSlot bandDiffR[dsp::kStageCapacity][dsp::kBandCapacity];
  CountedDouble bandGain[dsp::kBandCapacity];
  LevelSlot levelNewL[dsp::kStageCapacity];
  LevelSlot levelPrevL[dsp::kStageCapacity];
  LevelSlot levelOldL[dsp::kStageCapacity];
  LevelSlot levelSumL[dsp::kStageCapacity];
  LevelSlot levelNewR[dsp::kStageCapacity];
  LevelSlot levelPrevR[dsp::kStageCapacity];
  LevelSlot levelOldR[dsp::kStageCapacity];
  LevelSlot levelSumR[dsp::kStageCapacity];
  LevelSlot windowPhase[dsp::kStageCapacity];

  explicit CountingState(const dsp::ProcessorState& from) {
    auto copy = [](auto& to, const auto& source) {
      for (size_t i = 0; i < sizeof source / sizeof source[0]; ++i) to[i].value = source[i];
    };
    for (int s = 0; s < dsp::kStageCapacity; ++s) {
      copy(bandLowL[s], from.bandLowL[s]);
      copy(bandDiffL[s], from.bandDiffL[s]);
      copy(bandLowR[s], from.bandLowR[s]);
      copy(bandDiffR[s], from.bandDiffR[s]);
    }
    copy(bandGain, from.bandGain);
    copy(levelNewL, from.levelNewL);
    copy(levelPrevL, from.levelPrevL);
    copy(levelOldL, from.levelOldL);
    copy(levelSumL, from.levelSumL);
    copy(levelNewR, from.levelNewR);
    copy(levelPrevR, from.levelPrevR);
    copy(levelOldR, from.levelOldR);
    copy(levelSumR, from.levelSumR);
    copy(windowPhase, from.windowPhase);
  }
};

// Per frame, the mean over the frames of each kind, and how the steady frames
// spread (the sine's branch depends on the level).
struct ChainOpCounts {
  OpCounts steady;   // no window closes
  OpCounts closing;  // the windows close (in all stages at once)
  int steadyFrames = 0;
  int closingFrames = 0;
  double steadyMultipliesMin = 0, steadyMultipliesMax = 0;
  double steadyAddsMin = 0, steadyAddsMax = 0;
};

// Runs the chain from `state` on the two inputs (both of the same length) and
// counts; `state` ends as the chain leaves it, `left` and `right` hold the chain's
// results.
inline ChainOpCounts countChain(dsp::ProcessorState& state, const dsp::BlockValues& block,
                                std::vector<double>& left, std::vector<double>& right) {
  CountingState counting(state);
  ChainOpCounts result;
  for (size_t i = 0; i < left.size(); ++i) {
    countedOps = {};
    CountedDouble l(left[i], false), r(right[i], false);
    dsp::runChain(counting, block, l, r);
    left[i] = l.value;
    right[i] = r.value;
    const bool closed = counting.windowPhase[0].value == 0.0;
    if (closed) {
      result.closing += countedOps;
      ++result.closingFrames;
      continue;
    }
    result.steady += countedOps;
    const double multiplies = countedOps.multiplies, adds = countedOps.adds;
    const bool first = result.steadyFrames++ == 0;
    result.steadyMultipliesMin =
        first ? multiplies : std::min(result.steadyMultipliesMin, multiplies);
    result.steadyMultipliesMax =
        first ? multiplies : std::max(result.steadyMultipliesMax, multiplies);
    result.steadyAddsMin = first ? adds : std::min(result.steadyAddsMin, adds);
    result.steadyAddsMax = first ? adds : std::max(result.steadyAddsMax, adds);
  }
  if (result.steadyFrames) result.steady = result.steady.scaled(1.0 / result.steadyFrames);
  if (result.closingFrames) result.closing = result.closing.scaled(1.0 / result.closingFrames);
  countedOps = {};
  return result;
}

// The parts of a frame, each counted alone: one section (a frame runs one per
// band, stage and channel), one envelope and one stage gain on each of the
// sine's branches (one per stage and channel).
struct PartOpCounts {
  OpCounts section;
  OpCounts envelope;
  OpCounts gainSmallBranch;
  OpCounts gainLargeBranch;
};

inline PartOpCounts countParts() {
  using C = CountedDouble;
  PartOpCounts parts;
  SectionSlot low, diff;
  C x(0.25, false), sum(0.0, false);
  countedOps = {};
  dsp::runSection<C>(low, diff, x, sum, C(0.5), C(0.5), C(1.0));
  parts.section = countedOps;
  countedOps = {};
  dsp::envelope<C>(C(0.1, false), C(0.2, false), C(0.3, false), C(0.4, false), C(0.6, false));
  parts.envelope = countedOps;
  countedOps = {};
  dsp::stageGain<C>(C(0.01, false), C(1.0));
  parts.gainSmallBranch = countedOps;
  countedOps = {};
  dsp::stageGain<C>(C(5.0, false), C(1.0));
  parts.gainLargeBranch = countedOps;
  countedOps = {};
  return parts;
}

struct Floor {
  double arithmetic = 0;  // cycles per frame; 0 where the core's peak is not known
  double withStores = 0;  // only where stores take an add-pipe slot
};

// The fewest cycles a frame of `ops` can take at `width` doubles per vector
// (1, 2, 4 or 8): its multiplies and adds spread over the pipes, and on a core
// whose stores take an add pipe's slot, the state stores too (at most 128 bits
// each, one per cycle).
inline Floor floorAt(const CorePeak& peak, const OpCounts& ops, int width) {
  Floor f;
  const int w = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
  if (!peak.known || peak.adds[w] <= 0 || peak.multiplies[w] <= 0) return f;
  const double mulCycles = ops.multiplies / width / peak.multiplies[w];
  const double addCycles = ops.adds / width / peak.adds[w];
  const double mixedCycles = (ops.multiplies + ops.adds) / width / peak.mixed[w];
  f.arithmetic = std::max({mulCycles, addCycles, mixedCycles});
  if (peak.storeTakesAddSlot) {
    const double stores = (ops.sectionStores + ops.levelStores) / std::min(width, 2);
    f.withStores = std::max({f.arithmetic, addCycles + stores / peak.adds[1], stores});
  }
  return f;
}

}  // namespace tarnwick::bench
