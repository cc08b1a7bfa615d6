/*
 * Fills the session's facts from one instance's effect record and turns measured processing into
 * verdicts. readRecord comes first: it sets the parameter counts and the output bound that values,
 * walkedText and verdict rely on, and until it has run they see the defaults. Checks then take
 * configured instances from instance, drive them, and hand the resulting statistics to verdict,
 * which judges them against the shared bound. processesCleanly joins those last two steps for an
 * instance that has just been put through something unusual.
 */
#include "validator/vst2/session.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "host/four_char_code.h"
#include "host/ours.h"
#include "host/vst2/plugin.h"
#include "validator/own_effect.h"
#include "validator/vst2/own_plugin.h"

namespace tarnwick::validator::vst2 {

Outcome Session::readRecord() {
  std::string error;
  auto p = host::vst2::Vst2Instance::create(*module, error);
  if (!p) return Outcome::fail(error);
  // e refers to the record that p gives out, so p has to stay alive for as long as e is read.
  const vst::AEffect& e = *p->effect();
  numParams = e.numParams;
  // A negative count becomes 0 here; values turns walkedParams into a vector size, where a
  // negative number would become an enormous one.
  walkedParams = std::clamp(e.numParams, 0, host::kMaxListedParameters);
  numPrograms = e.numPrograms;
  numInputs = e.numInputs;
  numOutputs = e.numOutputs;
  flags = e.flags;
  doubleOffered = p->canDoubleReplacing();
  hasEditor = (e.flags & vst::effFlagsHasEditor) != 0;
  chunks = (e.flags & vst::effFlagsProgramChunks) != 0;
  ownPlugin = host::isOurs(host::PluginFormat::Vst2, host::fourCharText(e.uniqueID));
  // A positive limit from the settings wins even for our own effect; 0 leaves the magnitude
  // unbounded.
  bound = settings.maxOutput > 0 ? settings.maxOutput
          : ownPlugin            ? validator::own::outputBound()
                                 : 0;
  // Asked as a host asks, once the instance is open.
  p->open();
  identity = host::vst2::identityOf(*p);
  const vst::VstIntPtr category = p->category();
  categoryText = host::vst2::categoryName(category);
  if (category == vst::kPlugCategGenerator || category == vst::kPlugCategSynth)
    soundOfItsOwn = "category " + categoryText;
  else if (e.flags & vst::effFlagsIsSynth)
    soundOfItsOwn = "an instrument by its flags";

  // Faults are gathered rather than returned one at a time, so one run names them all. The
  // session's fields are already set by now, whatever is found.
  std::vector<std::string> faults;
  if ((e.flags & vst::effFlagsCanDoubleReplacing) && !e.processDoubleReplacing)
    faults.push_back("announces 64-bit processing but gives no processDoubleReplacing entry");
  if (e.numParams > 0 && (!e.getParameter || !e.setParameter))
    faults.push_back("has parameters but no getParameter or setParameter entry");
  if (e.numInputs > 256 || e.numOutputs > 256) faults.push_back("claims over 256 channels");
  if (e.numOutputs == 0) faults.push_back("has no outputs");
  if (e.initialDelay < 0) faults.push_back("reports a negative latency");
  // Written as a negated match so that a NaN ratio, which equals nothing, is reported too.
  if (!(e.ioRatio == 0.0f || e.ioRatio == 1.0f))
    faults.push_back("has an input/output ratio of " + number(e.ioRatio) +
                     " (variable I/O is not supported)");
  return Outcome::of(faults, std::to_string(e.numInputs) + " in, " + std::to_string(e.numOutputs) +
                                 " out, " + counted(e.numParams, "parameter", "parameters") + ", " +
                                 counted(e.numPrograms, "program", "programs") + ", flags " +
                                 host::vst2::flagsInWords(e.flags));
}

std::vector<float> Session::values(host::vst2::Vst2Instance& p) const {
  std::vector<float> values(static_cast<size_t>(walkedParams));
  for (int32_t i = 0; i < walkedParams; ++i) values[static_cast<size_t>(i)] = p.getParameter(i);
  return values;
}

std::string Session::walkedText() const {
  if (walkedParams == numParams) return counted(numParams, "parameter", "parameters");
  return "the first " + std::to_string(walkedParams) + " of " + std::to_string(numParams) +
         " parameters";
}

// Throws when creation fails, so callers may use the result without a null check. Rate, block size
// and precision are set before resume, while the instance is still switched off.
std::unique_ptr<host::vst2::Vst2Instance> Session::instance(float rate, int32_t block,
                                                            bool doublePrecision, bool resume) {
  std::string error;
  auto p = host::vst2::Vst2Instance::create(*module, error);
  if (!p) throw std::runtime_error("cannot create an instance: " + error);
  p->open();
  p->setSampleRate(rate);
  p->setBlockSize(block);
  p->setProcessPrecision(doublePrecision);
  if (resume) p->resume();
  return p;
}

Outcome Session::verdict(const ProcessStats& stats, const std::string& passDetail) const {
  std::string p = stats.problems(bound);
  return p.empty() ? Outcome::pass(passDetail) : Outcome::fail(p);
}

// Processes in 32-bit blocks of 512 from position 0, so p must be in single precision; it is left
// running afterwards.
Outcome Session::processesCleanly(host::vst2::Vst2Instance& p, int64_t frames,
                                  const std::string& passDetail) const {
  p.resume();
  int64_t position = 0;
  return verdict(processSignal(p, false, frames, 512, Signal{}, position), passDetail);
}

std::vector<int32_t> indicesOutside(int32_t count) {
  using Limits = std::numeric_limits<int32_t>;
  // Held in 64 bits so that end + 1 cannot overflow; a negative count is treated as 0.
  const int64_t end = std::max<int32_t>(count, 0);
  std::vector<int32_t> indices;
  // For count 8 this gives -1, 8, 9 and the two extremes. For the largest int32_t, end equals the
  // maximum and is listed once, while end + 1 does not fit and is dropped, which leaves three
  // indices.
  for (int64_t i : {int64_t(-1), end, end + 1, int64_t(Limits::max()), int64_t(Limits::min())})
    if (i <= Limits::max() && std::find(indices.begin(), indices.end(), i) == indices.end())
      indices.push_back(static_cast<int32_t>(i));
  return indices;
}

}  // namespace tarnwick::validator::vst2
