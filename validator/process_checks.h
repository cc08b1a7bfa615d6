#pragma once
// The processing checks every format's table shares: the output's values and
// heap use in process. They run on any format's session that gives
//   settings, random, bound, doubleOffered, precisions(), peakText(stats),
//   writableParameters(), verdict(stats, record, detail) and its CallRecord
//   (calls, allocations, firstAllocatingCall);
//   startedInstance(rate, doublePrecision): a fresh instance, processing;
//   processChanging(instance, rate, doublePrecision, frames, blockSize,
//     signal, position, changes, record, countAllocations): a stretch, the
//     changes (in the format's own terms) given with its first call.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "validator/check.h"
#include "validator/rig.h"
#include "validator/supervisor.h"
#include "validator/words.h"

namespace tarnwick::validator {

// A parameter change of a check's making: writable parameter number
// parameter set at frame of a call to fraction of its range.
struct Change {
  size_t parameter;
  int32_t frame;
  double fraction;
};

// The block sizes processed at each rate, from the smallest to the largest
// every activation announces.
inline constexpr int32_t kBlocks[] = {1, 64, 511, 4096};

inline constexpr double kRates[] = {44100, 48000, 96000, 192000};
inline constexpr double kQuickRates[] = {44100, 192000};

// The rates a run goes through: all of them, or the ends when quick.
struct Rates {
  const double* rates;
  size_t count;
  double operator[](size_t i) const { return rates[i]; }
};
inline Rates ratesFor(bool quick) {
  if (quick) return {kQuickRates, std::size(kQuickRates)};
  return {kRates, std::size(kRates)};
}

// Blocks of every size in kBlocks through an instance just activated at
// rate, their stats merged into all: the reason if they are not clean.
template <typename Session, typename Instance>
std::string blocksAtRate(Session& s, Instance& p, double rate, bool dbl, ProcessStats& all) {
  const std::string at = number(rate) + " Hz, " + bits(dbl);
  int64_t position = 0;
  typename Session::Record record;
  ProcessStats stats;
  for (int32_t block : kBlocks) {
    step("processing at " + at + " in blocks of " + std::to_string(block));
    stats.merge(s.processChanging(p, rate, dbl, std::max<int64_t>(block * 2, 4096), block, Signal{},
                                  position, {}, record, false));
  }
  Outcome clean = s.verdict(stats, record, {});
  if (clean.kind == Outcome::Fail) return "at " + at + ": " + clean.text;
  all.merge(stats);
  return {};
}

// The output's values, in every precision at every rate, with parameters
// moving: finite and within the plug-in's bound throughout, and no
// denormals once silence comes in.
template <typename Session>
Outcome outputValues(Session& s) {
  const Rates rates = ratesFor(s.settings.quick);
  const size_t writable = s.writableParameters().size();
  const int32_t kBlock = 512;
  Signal quiet;
  quiet.kind = SignalKind::Silence;
  ProcessStats all;
  for (bool dbl : s.precisions()) {
    for (size_t r = 0; r < rates.count; ++r) {
      const double rate = rates[r];
      const std::string at = number(rate) + " Hz, " + bits(dbl);
      auto p = s.startedInstance(rate, dbl);
      int64_t position = 0;
      typename Session::Record record;
      ProcessStats tone;
      const int blocks = s.settings.quick ? 64 : 256;
      for (int b = 0; b < blocks; ++b) {
        step("a tone at " + at + ", block " + std::to_string(b));
        std::vector<Change> changes;
        if (writable > 0 && b % 4 == 0) {
          const auto parameter = static_cast<size_t>(s.random.below(static_cast<int>(writable)));
          const int32_t frame = s.random.below(kBlock);
          changes.push_back({parameter, frame, s.random.uniform()});
        }
        tone.merge(s.processChanging(*p, rate, dbl, kBlock, kBlock, Signal{}, position, changes,
                                     record, false));
      }
      step("silence at " + at);
      // Long enough for what the tone left to decay to nothing or to denormals.
      const ProcessStats silent = s.processChanging(*p, rate, dbl, static_cast<int64_t>(rate) * 2,
                                                    kBlock, quiet, position, {}, record, false);
      std::string problem = tone.problems(s.bound);
      if (problem.empty()) problem = silent.problems(s.bound);
      if (problem.empty() && silent.denormal > 0)
        problem =
            "silence in gives " + std::to_string(silent.denormal) + " denormal output samples";
      if (!problem.empty()) return Outcome::fail("at " + at + ": " + problem);
      Outcome calls = s.verdict(tone, record, {});
      if (calls.kind == Outcome::Fail) return Outcome::fail("at " + at + ": " + calls.text);
      all.merge(tone);
      all.merge(silent);
    }
  }
  return Outcome::pass(std::string(s.bound > 0 ? "finite and within the bound" : "finite") +
                       " at " + std::to_string(rates.count) + " rates" +
                       (s.doubleOffered ? " in both precisions" : "") +
                       " with parameters moving, no denormals from silence, " + s.peakText(all));
}

// Heap use in process calls of every size, a call of no frames among them,
// with every parameter changed at the first frame and half-way.
template <typename Session>
Outcome noAllocation([[maybe_unused]] Session& s) {
#if TARNWICK_VALIDATOR_COUNTS_ALLOCATIONS
  typename Session::Record record;
  ProcessStats all;
  const size_t writable = s.writableParameters().size();
  for (bool dbl : s.precisions()) {
    auto p = s.startedInstance(48000, dbl);
    int64_t position = 0;
    for (int32_t block : {0, 1, 64, 512, 4096}) {
      step(std::string("counting the heap in ") + bits(dbl) + " calls of " + std::to_string(block) +
           " frames");
      std::vector<Change> changes;
      for (size_t k = 0; k < writable; ++k) {
        changes.push_back({k, 0, s.random.uniform()});
        changes.push_back({k, block / 2, s.random.uniform()});
      }
      all.merge(s.processChanging(*p, 48000, dbl, block * 4, std::max(block, 1), Signal{}, position,
                                  changes, record, true));
    }
  }
  if (record.allocations > 0)
    return Outcome::fail(std::to_string(record.allocations) + " heap allocations or releases in " +
                         std::to_string(record.calls) + " process calls, the first in call " +
                         std::to_string(record.firstAllocatingCall + 1));
  Outcome clean = s.verdict(all, record, {});
  if (clean.kind == Outcome::Fail) return clean;
  return Outcome::pass(std::to_string(record.calls) +
                       " process calls, with parameter changes, took and gave back no heap memory");
#elif defined(_WIN32)
  return Outcome::skip(
      "heap use is counted on Linux only, where the tool's allocator sees the plug-in's");
#else
  return Outcome::skip(
      "heap use is not counted in a build with a sanitizer, which brings its own allocator");
#endif
}

}  // namespace tarnwick::validator
