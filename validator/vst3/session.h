#pragma once
// What the VST3 checks share: the loaded module, the facts the audio effect
// class gives (read once, in the session), the running
// check's random sequence, and instances set up and processed through the
// rig's guarded buffers.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/vst3/host_objects.h"
#include "host/vst3/instance.h"
#include "host/vst3/module.h"
#include "validator/call_counts.h"
#include "host/plugin.h"
#include "validator/check.h"
#include "validator/process_checks.h"
#include "validator/random.h"
#include "validator/rig.h"
#include "validator/settings.h"
#include "validator/words.h"

namespace tarnwick::validator::vst3 {

using host::vst3::MemoryStream;
using host::vst3::ParameterChanges;
using host::vst3::ParameterInfo;
using host::vst3::Vst3Instance;

// The largest block the checks process, which every set-up announces.
inline constexpr int32_t kMaxBlock = 4096;
// The room each process call gives for the changes a plug-in hands back.
inline constexpr int32_t kReceivedQueues = host::vst3::kOutputChangeQueues,
                         kReceivedPoints = host::vst3::kOutputChangePoints;

// What the process calls of a stretch did besides their output.
struct CallRecord : CallCounts {
  int refused = 0;  // valid calls answered with anything but V3_OK
  v3_result firstRefusal = V3_OK;
};

struct Session {
  // With no module, a session for the table's listing only.
  Session(const Settings& settings, host::vst3::Vst3Module* module)
      : settings(settings), module(module), random(settings.seed) {}

  // Finds the audio effect class and reads what the other checks go by.
  Outcome readClass();
  // Gives the named check its own random sequence.
  void beginCheck(std::string_view name) { random = Random::forCheck(settings.seed, name); }

  // A fresh instance, its buses arranged, set up for rate and sample size
  // and, if start is set, active and processing. Throws std::runtime_error
  // (the check's failure) if it cannot be made or set up.
  std::unique_ptr<Vst3Instance> instance(double rate = 44100, bool doublePrecision = false,
                                         bool start = true);
  // Processes frames of signal in blocks of blockSize through the guarded
  // buffers, the changes (if any) given with the first call. With
  // countAllocations, each call's heap use is counted on this thread.
  ProcessStats process(Vst3Instance& p, double rate, bool doublePrecision, int64_t frames,
                       int32_t blockSize, const Signal& signal, int64_t& position,
                       ParameterChanges* changes = nullptr,
                       std::vector<std::vector<double>>* keep = nullptr,
                       CallRecord* record = nullptr, bool countAllocations = false);
  // What the shared processing checks use: a fresh instance set up and
  // processing, and a stretch with changes of theirs.
  using Record = CallRecord;
  std::unique_ptr<Vst3Instance> startedInstance(double rate, bool doublePrecision) {
    return instance(rate, doublePrecision);
  }
  ProcessStats processChanging(Vst3Instance& p, double rate, bool doublePrecision, int64_t frames,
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
  // The parameters a host may set: neither read-only nor a program change.
  std::vector<ParameterInfo> writableParameters() const;
  std::vector<bool> precisions() const {
    return doubleOffered ? std::vector<bool>{false, true} : std::vector<bool>{false};
  }

  const Settings& settings;
  host::vst3::Vst3Module* module;
  Random random;

  // Who the plug-in says it is, once the first check has read it.
  std::optional<host::PluginIdentity> identity;
  // From the class and a first instance of it.
  host::vst3::ClassInfo effectClass;
  int32_t inputs = 0, outputs = 0;  // the main audio buses' channels once arranged
  bool doubleOffered = false;
  bool ownPlugin = false;  // our own effect, whose answers its core defines
  double bound = 0;        // on the output's magnitude; 0: none
  std::vector<ParameterInfo> parameters;
};

// The bytes of a state, or the failure's reason as an exception.
std::vector<uint8_t> savedState(Vst3Instance& p, const char* when);

}  // namespace tarnwick::validator::vst3
