/*
 * Reads what a CLAP plug-in says of itself into the session, then makes instances and drives audio
 * through them for the checks. readPlugin must come first, since instance creates from the
 * descriptor it fills, and verdict and processChanging rest on the bound and the parameter list it
 * leaves. process picks a sample type and hands over to one template, which builds a rig, wraps
 * each block as a CLAP process call and tallies it in a CallRecord. Measurements of the output
 * come back as ProcessStats while refusals gather in the record, and verdict joins the two.
 */
#include "validator/clap/session.h"

#include <stdexcept>

#include "core/identity.h"
#include "host/clap/plugin.h"
#include "host/ours.h"
#include "validator/own_effect.h"

namespace tarnwick::validator::clap {
namespace {

// The parameters read at most, against a count that is garbage: the host's bound.
constexpr uint32_t kMostParameters = host::kMaxListedParameters;

// Without a main port this gives 0 channels, which readPlugin reports as a fault for the output
// side only.
uint32_t mainChannels(const std::vector<PortInfo>& ports) {
  const int main = ClapInstance::mainPort(ports);
  return main < 0 ? 0 : ports[static_cast<size_t>(main)].channels;
}

// False without a main port too, so a plug-in that has no inputs needs a test of its own in
// readPlugin.
bool mainTakes64(const std::vector<PortInfo>& ports) {
  const int main = ClapInstance::mainPort(ports);
  return main >= 0 && (ports[static_cast<size_t>(main)].flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS);
}

}  // namespace

Outcome Session::readPlugin() {
  std::string error;
  if (!module->firstPlugin(descriptor, error)) return Outcome::fail(error);
  identity = host::clap::identityOf(descriptor);
  ownPlugin = host::isOurs(host::PluginFormat::Clap, descriptor.id);
  // rfind from position 0 matches only at the start of the ID, and the added dot keeps out an ID
  // that merely begins with the same letters.
  ourFamily = ownPlugin || descriptor.id.rfind(std::string(core::kClapId) + ".", 0) == 0;
  // A bound from the settings wins over the effect's own; any other plug-in gets 0, which means no
  // bound.
  bound = settings.maxOutput > 0 ? settings.maxOutput : ownPlugin ? own::outputBound() : 0;
  auto p = ClapInstance::create(*module, descriptor.id, error);
  if (!p) return Outcome::fail(error);
  inputPorts = p->ports(true);
  outputPorts = p->ports(false);
  inputs = mainChannels(inputPorts);
  outputs = mainChannels(outputPorts);
  // With no input ports the output alone decides; with input ports but no main one, 64-bit
  // processing is not offered.
  doubleOffered = mainTakes64(outputPorts) && (inputPorts.empty() || mainTakes64(inputPorts));
  const uint32_t count = p->paramCount();
  std::vector<std::string> faults;
  // Reading stops at the first index refused, so the list has no gaps: if index 3 of 10 is
  // refused, it holds parameters 0 to 2. A count above the cap is no fault, and the summary then
  // gives both numbers.
  for (uint32_t i = 0; i < count && i < kMostParameters; ++i) {
    ParamInfo info;
    if (!p->paramInfo(i, info)) {
      faults.push_back("gives no information on parameter " + std::to_string(i) + " of " +
                       std::to_string(count));
      break;
    }
    parameters.push_back(info);
  }
  if (outputs == 0) faults.push_back("has no audio output");
  return Outcome::of(
      faults, "plug-in " + descriptor.name + " (" + descriptor.id + "), " + std::to_string(inputs) +
                  " in, " + std::to_string(outputs) + " out, " +
                  counted(static_cast<int64_t>(parameters.size()), "parameter", "parameters") +
                  (count > parameters.size() ? " of " + std::to_string(count) : "") + ", " +
                  (doubleOffered ? "32- and 64-bit" : "32-bit only") +
                  (p->state ? "" : ", no state extension"));
}

std::unique_ptr<ClapInstance> Session::instance(double rate, bool start) {
  std::string error;
  auto p = ClapInstance::create(*module, descriptor.id, error);
  if (!p) throw std::runtime_error(error);
  if (start) {
    // No later block on this instance may be longer than kMaxBlock, as the plug-in may size its
    // buffers by it.
    if (!p->activate(rate, 1, kMaxBlock))
      throw std::runtime_error("activation at " + number(rate) + " Hz for blocks of 1 to " +
                               std::to_string(kMaxBlock) + " frames was refused");
    // CLAP allows start_processing only on an active plug-in, so this must follow activate.
    if (!p->startProcessing()) throw std::runtime_error("start_processing was refused");
  }
  return p;
}

namespace {

template <typename Sample>
ProcessStats processIn(ClapInstance& p, double rate, int64_t frames, int32_t blockSize,
                       const Signal& signal, int64_t& position, const InputEvents* events,
                       std::vector<std::vector<double>>* keep, CallRecord& record,
                       bool countAllocations, bool inPlace) {
  const auto channels = [](const std::vector<PortInfo>& ports) {
    const int main = ClapInstance::mainPort(ports);
    return main < 0 ? 0 : static_cast<int32_t>(ports[static_cast<size_t>(main)].channels);
  };
  Rig<Sample> rig(channels(p.inputPorts), channels(p.outputPorts), blockSize);
  // Hosts take the events a plug-in hands back; they are not judged.
  host::clap::OutputEvents received;
  const InputEvents none(0);
  // The record may already hold calls from earlier stretches, so the first call of this one is
  // known by the count on entry: entering with 8, the events go with the call made while the count
  // is still 8.
  const int first = record.calls;
  const typename Rig<Sample>::Call call = [&](Sample** in, Sample** out, int32_t n) {
    received.clear();
    // Built before record.make, so that only the plug-in's own process call falls under the heap
    // count and the event test sees the count before this call.
    const host::clap::ProcessCall<Sample> c(p, in, out, static_cast<uint32_t>(n),
                                            record.calls == first && events ? *events : none,
                                            received);
    clap_process_status status = CLAP_PROCESS_CONTINUE;
    record.make([&] { status = p.process(c.data); }, countAllocations);
    // Only the error status counts as a refusal; sleep, tail and the other answers are accepted.
    if (status == CLAP_PROCESS_ERROR) ++record.refused;
  };
  return rig.run(call, rate, frames, blockSize, signal, position, inPlace, keep);
}

}  // namespace

ProcessStats Session::process(ClapInstance& p, double rate, bool doublePrecision, int64_t frames,
                              int32_t blockSize, const Signal& signal, int64_t& position,
                              const InputEvents* events, std::vector<std::vector<double>>* keep,
                              CallRecord* record, bool countAllocations, bool inPlace) {
  // Stands in when the caller passes no record; refusals counted here are dropped on return, so a
  // caller that judges them must pass its own.
  CallRecord own;
  CallRecord& r = record ? *record : own;
  if (doublePrecision)
    return processIn<double>(p, rate, frames, blockSize, signal, position, events, keep, r,
                             countAllocations, inPlace);
  return processIn<float>(p, rate, frames, blockSize, signal, position, events, keep, r,
                          countAllocations, inPlace);
}

ProcessStats Session::processChanging(ClapInstance& p, double rate, bool doublePrecision,
                                      int64_t frames, int32_t blockSize, const Signal& signal,
                                      int64_t& position, const std::vector<Change>& changes,
                                      CallRecord& record, bool countAllocations) {
  // A change's parameter is an index into this filtered list, not a CLAP ID, and must be below its
  // size, as it is not checked here. All events go with the first call, so each frame must also
  // lie within the first block.
  const std::vector<ParamInfo> writable = writableParameters();
  InputEvents events;
  for (const Change& c : changes) {
    const ParamInfo& info = writable[c.parameter];
    events.addValue(info.id, static_cast<uint32_t>(c.frame), valueAt(info, c.fraction),
                    info.cookie);
  }
  events.sortByTime();  // the interface's order
  return process(p, rate, doublePrecision, frames, blockSize, signal, position, &events, nullptr,
                 &record, countAllocations);
}

Outcome Session::verdict(const ProcessStats& stats, const CallRecord& record,
                         const std::string& passDetail) const {
  std::string p = stats.problems(bound, false);
  // The record must cover the same calls as the stats, or a text such as "3 of 8 process calls"
  // would not describe this stretch.
  if (record.refused > 0)
    p += (p.empty() ? "" : "; ") + std::to_string(record.refused) + " of " +
         std::to_string(record.calls) + " process calls answered CLAP_PROCESS_ERROR";
  return p.empty() ? Outcome::pass(passDetail) : Outcome::fail(p);
}

// Keeps the plug-in's order, so indexes agree from call to call: of A, a read-only B and C, index
// 1 is C.
std::vector<ParamInfo> Session::writableParameters() const {
  std::vector<ParamInfo> writable;
  for (const ParamInfo& info : parameters)
    if (!(info.flags & CLAP_PARAM_IS_READONLY)) writable.push_back(info);
  return writable;
}

// For a range of -60 to 12, a fraction of 0.25 gives -60 + 0.25 * 72 = -42.
double Session::valueAt(const ParamInfo& info, double fraction) {
  return info.min + fraction * (info.max - info.min);
}

// The text in when opens the error message and tells a check's several saves apart; it must not be
// null.
std::vector<uint8_t> savedState(ClapInstance& p, const char* when) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!p.saveState(bytes, error)) throw std::runtime_error(std::string(when) + ": " + error);
  return bytes;
}

}  // namespace tarnwick::validator::clap
