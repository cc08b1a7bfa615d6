#pragma once
// What the VST 2.4 checks share: the loaded module, the facts the plug-in's
// record gives, the running check's random sequence, and the verdict on
// processing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "host/vst2/instance.h"
#include "host/vst2/module.h"
#include "validator/check.h"
#include "validator/random.h"
#include "validator/rig.h"
#include "validator/settings.h"
#include "validator/vst2/signal.h"
#include "validator/words.h"

namespace tarnwick::validator::vst2 {

struct Session {
  // With no module, a session for the table's listing only, which takes
  // the plug-in to offer everything a row may depend on.
  Session(const Settings& settings, host::vst2::Vst2Module* module)
      : settings(settings),
        module(module),
        random(settings.seed),
        doubleOffered(module == nullptr) {}

  // Reads the record, which sets what the other checks go by.
  Outcome readRecord();
  // Gives the named check its own random sequence, drawn from the seed and
  // the check's name, so that a seed repeats any one check exactly.
  void beginCheck(std::string_view name) { random = Random::forCheck(settings.seed, name); }

  // A fresh instance, opened and given a rate and block size, optionally running.
  std::unique_ptr<host::vst2::Vst2Instance> instance(float rate = 44100, int32_t block = 512,
                                                     bool doublePrecision = false,
                                                     bool resume = true);
  // A processing check's verdict on stats.
  Outcome verdict(const ProcessStats& stats, const std::string& passDetail) const;
  // After odd requests an instance must still process cleanly: switches p
  // on and gives the verdict on frames of the tone.
  Outcome processesCleanly(host::vst2::Vst2Instance& p, int64_t frames,
                           const std::string& passDetail) const;
  // "peak P (bound B)", or "peak P" where there is no bound.
  std::string peakText(const ProcessStats& stats) const {
    return validator::peakText(stats.peak, bound);
  }
  // The values of the walked parameters.
  std::vector<float> values(host::vst2::Vst2Instance& p) const;
  // "N parameters", or "the first N of M parameters" where the walk stops short.
  std::string walkedText() const;
  std::vector<bool> precisions() const {
    return doubleOffered ? std::vector<bool>{false, true} : std::vector<bool>{false};
  }

  const Settings& settings;
  host::vst2::Vst2Module* module;
  Random random;

  // Who the plug-in says it is, once the first check has read it.
  std::optional<host::PluginIdentity> identity;
  // From the record.
  int32_t numParams = 0, numPrograms = 0, numInputs = 0, numOutputs = 0, flags = 0;
  // The parameters the checks go through one by one: the first of them up to
  // the host's bound, however many the record announces.
  int32_t walkedParams = 0;
  bool doubleOffered;
  bool hasEditor = false;
  bool chunks = false;     // the state travels as one block
  bool ownPlugin = false;  // our own effect, whose answers its core defines
  double bound = 0;        // on the output's magnitude; 0: none
  // Why the plug-in makes sound of its own, so that silence in need not give
  // silence out ("category generator"); empty for an effect.
  std::string soundOfItsOwn;
  std::string categoryText;  // the category it reports, in words
};

// Indices that are out of range for count items, whatever count is: just
// below and past the end, and the extremes of the index's type.
std::vector<int32_t> indicesOutside(int32_t count);

}  // namespace tarnwick::validator::vst2
