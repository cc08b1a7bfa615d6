/*
 * Reads what a plug-in's audio effect class offers, then makes instances of it and drives audio
 * through them. readClass() has to run first: it fills the class, the bound and the parameter list
 * that the other methods go by. instance() gives a set-up plug-in, process() or processChanging()
 * sends a stretch of signal through it, and verdict() turns the resulting statistics and call
 * record into an outcome. Failures to make an instance or save a state travel as
 * std::runtime_error, those found in processing as text in the outcome.
 */
#include "validator/vst3/session.h"

#include <stdexcept>

#include "host/ours.h"
#include "host/vst3/plugin.h"
#include "validator/own_effect.h"
#include "vst3/v3_additions.h"

namespace tarnwick::validator::vst3 {

using host::vst3::resultText;

// Ends early only where no class is found or no instance can be made. Later faults are gathered,
// so one outcome can name several.
Outcome Session::readClass() {
  std::string error;
  if (!module->audioEffectClass(effectClass, error)) return Outcome::fail(error);
  identity = host::vst3::identityOf(*module, effectClass);
  ownPlugin = host::isOurs(host::PluginFormat::Vst3, host::vst3::classIdText(effectClass.id));
  // A bound from the settings wins, even for our own effect: a maxOutput of 2 gives 2. Without
  // one, our own effect brings its bound and other plug-ins get 0, which means none.
  bound = settings.maxOutput > 0 ? settings.maxOutput : ownPlugin ? own::outputBound() : 0;
  auto p = Vst3Instance::create(*module, effectClass.id, error);
  if (!p) return Outcome::fail(error);
  // A refused stereo arrangement is no fault, it only changes the summary's wording. The channel
  // counts are read after it because the arrangement can change them.
  const v3_result arranged = p->arrangeStereo();
  inputs = p->mainBusChannels(V3_INPUT);
  outputs = p->mainBusChannels(V3_OUTPUT);
  doubleOffered =
      v3_cpp_obj(p->processor)->can_process_sample_size(p->processor, V3_SAMPLE_64) == V3_OK;
  const int32_t count = p->parameterCount();
  std::vector<std::string> faults;
  // The list may end up shorter than count, through the cap or a parameter without information.
  // The summary then adds " of " and the full count.
  for (int32_t i = 0; i < count && i < host::kMaxListedParameters; ++i) {
    ParameterInfo info;
    if (!p->parameterInfo(i, info)) {
      faults.push_back("gives no information on parameter " + std::to_string(i) + " of " +
                       std::to_string(count));
      break;
    }
    parameters.push_back(info);
  }
  // Zero inputs pass, as an instrument needs none.
  if (outputs == 0) faults.push_back("has no main audio output");
  return Outcome::of(
      faults,
      "class " + effectClass.name + " (" + host::vst3::classIdText(effectClass.id) + "), " +
          std::to_string(inputs) + " in, " + std::to_string(outputs) + " out" +
          (arranged == V3_OK ? " (stereo taken)" : " (its own arrangement)") + ", " +
          counted(static_cast<int64_t>(parameters.size()), "parameter", "parameters") +
          (static_cast<size_t>(count) > parameters.size() ? " of " + std::to_string(count) : "") +
          ", " + (doubleOffered ? "32- and 64-bit" : "32-bit only") +
          (p->controllerIsComponent ? ", one object as component and controller" : "") +
          (p->controller ? "" : ", no controller"));
}

// The order matters: VST3 wants buses arranged and processing set up while the component is
// inactive, so start() comes last. The arrangement's answer is ignored here, since processing asks
// the instance for its channel counts again.
std::unique_ptr<Vst3Instance> Session::instance(double rate, bool doublePrecision, bool start) {
  std::string error;
  auto p = Vst3Instance::create(*module, effectClass.id, error);
  if (!p) throw std::runtime_error(error);
  p->arrangeStereo();
  // Announces kMaxBlock and not the block size of a later stretch, so one instance can be
  // processed with different block sizes up to it.
  const v3_result setUp = p->setup(rate, doublePrecision ? V3_SAMPLE_64 : V3_SAMPLE_32, kMaxBlock);
  if (setUp != V3_OK)
    throw std::runtime_error("setup_processing at " + number(rate) + " Hz, " +
                             bits(doublePrecision) + " answered " + resultText(setUp));
  if (start) {
    const v3_result started = p->start();
    if (started != V3_OK)
      throw std::runtime_error("activation at " + number(rate) + " Hz answered " +
                               resultText(started));
  }
  return p;
}

namespace {

// The rig cuts the stretch into blocks and hands each one's buffers to the lambda below, which
// wraps them in a VST3 call and keeps the record.
template <typename Sample>
ProcessStats processIn(Vst3Instance& p, double rate, int64_t frames, int32_t blockSize,
                       const Signal& signal, int64_t& position, ParameterChanges* changes,
                       std::vector<std::vector<double>>* keep, CallRecord& record,
                       bool countAllocations) {
  const int32_t inputs = p.mainBusChannels(V3_INPUT);
  const int32_t outputs = p.mainBusChannels(V3_OUTPUT);
  Rig<Sample> rig(inputs, outputs, blockSize);
  // Hosts take the changes a plug-in hands back (many plug-ins count on it);
  // they are not judged.
  ParameterChanges received;
  // Room is made once, before the first call and outside what record.make() measures.
  received.makeRoom(kReceivedQueues, kReceivedPoints);
  // The record may already hold calls from an earlier stretch, so the first call is found by
  // comparison with this count. Entered with 5 calls recorded, the call made at 5 carries the
  // changes and the one at 6 gets none.
  const int first = record.calls;
  const typename Rig<Sample>::Call call = [&](Sample** in, Sample** out, int32_t n) {
    received.forgetReceived();
    host::vst3::ProcessCall<Sample> c(in, inputs, out, outputs, n,
                                      record.calls == first ? changes : nullptr, &received);
    v3_result result = V3_OK;
    record.make([&] { result = p.process(c.data); }, countAllocations);
    // The counter is tested before it goes up, so only the first refusal's code is kept. Answers
    // of V3_OK, X and Y leave refused at 2 and firstRefusal at X.
    if (result != V3_OK && record.refused++ == 0) record.firstRefusal = result;
  };
  return rig.run(call, rate, frames, blockSize, signal, position, false, keep);
}

}  // namespace

// doublePrecision has to match what the instance was set up with. Without a caller's record the
// calls are counted in a local one that is dropped on return, so a caller that judges refusals
// must pass its own.
ProcessStats Session::process(Vst3Instance& p, double rate, bool doublePrecision, int64_t frames,
                              int32_t blockSize, const Signal& signal, int64_t& position,
                              ParameterChanges* changes, std::vector<std::vector<double>>* keep,
                              CallRecord* record, bool countAllocations) {
  CallRecord own;
  CallRecord& r = record ? *record : own;
  if (doublePrecision)
    return processIn<double>(p, rate, frames, blockSize, signal, position, changes, keep, r,
                             countAllocations);
  return processIn<float>(p, rate, frames, blockSize, signal, position, changes, keep, r,
                          countAllocations);
}

// A change names its parameter by position in writableParameters(), not by id, and that position
// must lie within the list.
ProcessStats Session::processChanging(Vst3Instance& p, double rate, bool doublePrecision,
                                      int64_t frames, int32_t blockSize, const Signal& signal,
                                      int64_t& position, const std::vector<Change>& changes,
                                      CallRecord& record, bool countAllocations) {
  // A queue per parameter, its points in the order given.
  const std::vector<ParameterInfo> writable = writableParameters();
  ParameterChanges queues;
  std::vector<bool> queued(writable.size(), false);
  // The first change of a parameter opens its queue and collects the later ones. Changes to
  // parameters 2, 0, 2 give a queue for 2 with two points, then one for 0 with one.
  for (size_t i = 0; i < changes.size(); ++i) {
    if (queued[changes[i].parameter]) continue;
    queued[changes[i].parameter] = true;
    std::vector<ParameterChanges::Point> points;
    for (size_t j = i; j < changes.size(); ++j)
      if (changes[j].parameter == changes[i].parameter)
        points.push_back({changes[j].frame, changes[j].fraction});
    queues.add(writable[changes[i].parameter].id, points);
  }
  return process(p, rate, doublePrecision, frames, blockSize, signal, position, &queues, nullptr,
                 &record, countAllocations);
}

// Output problems and refused calls are joined with "; ", so neither hides the other. Refusals are
// given as a count, with the code of the first.
Outcome Session::verdict(const ProcessStats& stats, const CallRecord& record,
                         const std::string& passDetail) const {
  std::string p = stats.problems(bound, false);
  if (record.refused > 0)
    p += (p.empty() ? "" : "; ") + std::to_string(record.refused) + " of " +
         std::to_string(record.calls) + " process calls answered " +
         resultText(record.firstRefusal);
  return p.empty() ? Outcome::pass(passDetail) : Outcome::fail(p);
}

// Keeps the order of parameters, because processChanging() finds a parameter by its position here.
std::vector<ParameterInfo> Session::writableParameters() const {
  std::vector<ParameterInfo> writable;
  for (const ParameterInfo& info : parameters)
    if (!(info.flags & (V3_PARAM_READ_ONLY | V3_PARAM_PROGRAM_CHANGE))) writable.push_back(info);
  return writable;
}

// The word in when opens the exception's message and so tells which of a check's saves failed.
std::vector<uint8_t> savedState(Vst3Instance& p, const char* when) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!p.state(bytes, error)) throw std::runtime_error(std::string(when) + ": " + error);
  return bytes;
}

}  // namespace tarnwick::validator::vst3
