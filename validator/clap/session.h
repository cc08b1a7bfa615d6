#pragma once
// What the CLAP checks share: the loaded file, the facts its first plug-in
// gives (read once, in the session), the running check's
// random sequence, and instances activated and processed through the rig's
// guarded buffers.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/clap/host_objects.h"
#include "host/clap/instance.h"
#include "host/clap/module.h"
#include "validator/call_counts.h"
#include "host/plugin.h"
#include "validator/check.h"
#include "validator/process_checks.h"
#include "validator/random.h"
#include "validator/rig.h"
#include "validator/settings.h"
#include "validator/words.h"

namespace tarnwick::validator::clap {

using host::clap::ClapInstance;
using host::clap::Descriptor;
using host::clap::InputEvents;
using host::clap::ParamInfo;
using host::clap::PortInfo;
using host::clap::StateStream;

// The largest block the checks process, which every activation announces.
inline constexpr uint32_t kMaxBlock = 4096;

// What the process calls of a stretch did besides their output.
struct CallRecord : CallCounts {
  int refused = 0;  // calls answered CLAP_PROCESS_ERROR
};

struct Session {
  // With no module, a session for the table's listing only.
  Session(const Settings& settings, host::clap::ClapModule* module)
      : settings(settings), module(module), random(settings.seed) {}

  // Finds the first plug-in the factory lists and reads what the other
  // checks go by.
  Outcome readPlugin();
  // Gives the named check its own random sequence.
  void beginCheck(std::string_view name) { random = Random::forCheck(settings.seed, name); }

  // A fresh instance, initialised and, if start is set, activated at rate
  // for blocks of 1 to kMaxBlock frames and processing. Throws
  // std::runtime_error (the check's failure) if it cannot be made or started.
  std::unique_ptr<ClapInstance> instance(double rate = 44100, bool start = true);
  // Processes frames of signal in blocks of blockSize through the guarded
  // buffers, the events (if any) given with the first call. With
  // countAllocations, each call's heap use is counted on this thread.
  ProcessStats process(ClapInstance& p, double rate, bool doublePrecision, int64_t frames,
                       int32_t blockSize, const Signal& signal, int64_t& position,
                       const InputEvents* events = nullptr,
                       std::vector<std::vector<double>>* keep = nullptr,
                       CallRecord* record = nullptr, bool countAllocations = false,
                       bool inPlace = false);
  // What the shared processing checks use: a fresh instance processing (in
  // either precision, which each call chooses), and a stretch with changes
  // of theirs.
  using Record = CallRecord;
  std::unique_ptr<ClapInstance> startedInstance(double rate, bool) { return instance(rate); }
  ProcessStats processChanging(ClapInstance& p, double rate, bool doublePrecision, int64_t frames,
                               int32_t blockSize, const Signal& signal, int64_t& position,
                               const std::vector<Change>& changes, CallRecord& record,
                               bool countAllocations);
  // A processing check's verdict: every output written, nothing written past
  // a block or into the inputs, every call taken. What the output values are
  // is the output check's to judge, so that a plug-in failing there fails
  // there alone.
  Outcome verdict(const ProcessStats& stats, const CallRecord& record,
                  const std::string& passDetail) const;
  std::string peakText(const ProcessStats& stats) const {
    return validator::peakText(stats.peak, bound);
  }
  // The parameters a host may set: not read-only.
  std::vector<ParamInfo> writableParameters() const;
  // A value at fraction (0 to 1) of a parameter's range.
  static double valueAt(const ParamInfo& info, double fraction);
  std::vector<bool> precisions() const {
    return doubleOffered ? std::vector<bool>{false, true} : std::vector<bool>{false};
  }

  const Settings& settings;
  host::clap::ClapModule* module;
  Random random;

  // Who the plug-in says it is, once the first check has read it.
  std::optional<host::PluginIdentity> identity;
  // From the factory's first descriptor and a first instance of it.
  Descriptor descriptor;
  std::vector<PortInfo> inputPorts, outputPorts;
  uint32_t inputs = 0, outputs = 0;  // the main ports' channels
  bool doubleOffered = false;        // both main ports take 64-bit buffers
  bool ownPlugin = false;            // our own effect, whose answers its core defines
  // Ours or one of our test plug-ins (an ID under our own): held to our own
  // processing rules, events at their frames and out-of-order ones at the
  // previous event's time among them, where another maker's plug-in is held
  // only to what the interface asks.
  bool ourFamily = false;
  double bound = 0;  // on the output's magnitude; 0: none
  std::vector<ParamInfo> parameters;
};

// The bytes of a state, or the failure's reason as an exception.
std::vector<uint8_t> savedState(ClapInstance& p, const char* when);

}  // namespace tarnwick::validator::clap
