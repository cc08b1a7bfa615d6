#pragma once
// What the LV2 checks share: the plug-in lilv found, the facts its data gives
// (read once, in the validator's own process), the running check's random
// sequence, and instances made at a rate and run through the rig's guarded
// buffers.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host/lv2/instance.h"
#include "host/lv2/world.h"
#include "host/plugin.h"
#include "validator/check.h"
#include "validator/random.h"
#include "validator/rig.h"
#include "validator/settings.h"
#include "validator/words.h"

namespace tarnwick::validator::lv2 {

using host::lv2::Lv2Instance;
using host::lv2::Lv2World;
using host::lv2::PortFacts;

// The largest block the checks run, which every instance is told is the bound.
inline constexpr int32_t kMaxBlock = 4096;

// What the runs of a stretch did besides their output.
struct RunRecord {
  int runs = 0;
  long allocations = 0;         // heap blocks taken or given back, where counted
  int firstAllocatingRun = -1;  // 0-based, among the runs
};

struct Session {
  // With no world, a session for the table's listing only.
  Session(const Settings& settings, Lv2World* world)
      : settings(settings), world(world), random(settings.seed) {}

  // Makes a first instance and reads what the other checks go by.
  Outcome readPlugin();
  // Gives the named check its own random sequence.
  void beginCheck(std::string_view name) { random = Random::forCheck(settings.seed, name); }

  // A fresh instance at the rate, activated if activate is set. Throws
  // std::runtime_error (the check's failure) if it cannot be made.
  std::unique_ptr<Lv2Instance> instance(double rate = 44100, bool activate = true);
  // Runs frames of signal in blocks of blockSize through the guarded buffers.
  // With countAllocations, each run's heap use is counted on this thread.
  ProcessStats process(Lv2Instance& p, int64_t frames, int32_t blockSize, const Signal& signal,
                       int64_t& position, RunRecord* record = nullptr,
                       bool countAllocations = false);
  // Gives every control input a value drawn at random within its range.
  void moveControls(Lv2Instance& p);
  // A processing check's verdict on what the plug-in did with the buffers;
  // the output values are the output check's to judge.
  Outcome verdict(const ProcessStats& stats, const std::string& passDetail) const;
  std::string peakText(const ProcessStats& stats) const {
    return validator::peakText(stats.peak, bound);
  }

  const Settings& settings;
  Lv2World* world;
  Random random;

  // Who the plug-in says it is, once the first check has read it.
  std::optional<host::PluginIdentity> identity;
  bool ownPlugin = false;  // our own effect, whose output bound its core defines
  double bound = 0;        // on the output's magnitude; 0: none
  std::vector<const PortFacts*> controlInputs;
};

// The first check, run in the validator's own process, and all the others.
Check pluginCheck(Session& s);
std::vector<Check> checks(Session& s);

}  // namespace tarnwick::validator::lv2
