#include "validator/vst2/session.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "validator/vst2/own_plugin.h"

namespace tarnwick::validator::vst2 {

Outcome Session::readRecord() {
  std::string error;
  auto p = host::PluginInstance::create(module, error);
  if (!p) return Outcome::fail(error);
  const vst::AEffect& e = *p->effect();
  numParams = e.numParams;
  numPrograms = e.numPrograms;
  numInputs = e.numInputs;
  numOutputs = e.numOutputs;
  flags = e.flags;
  doubleOffered = p->canDoubleReplacing();
  hasEditor = (e.flags & vst::effFlagsHasEditor) != 0;
  chunks = (e.flags & vst::effFlagsProgramChunks) != 0;
  ownPlugin = own::isOurs(e.uniqueID);
  bound = settings.maxOutput > 0 ? settings.maxOutput : ownPlugin ? own::outputBound() : 0;
  // Asked as a host asks, once the instance is open.
  p->open();
  const vst::VstIntPtr category = p->category();
  categoryText = host::categoryName(category);
  if (category == vst::kPlugCategGenerator || category == vst::kPlugCategSynth)
    soundOfItsOwn = "category " + categoryText;
  else if (e.flags & vst::effFlagsIsSynth)
    soundOfItsOwn = "an instrument by its flags";

  std::vector<std::string> faults;
  if ((e.flags & vst::effFlagsCanDoubleReplacing) && !e.processDoubleReplacing)
    faults.push_back("announces 64-bit processing but gives no processDoubleReplacing entry");
  if (e.numParams > 0 && (!e.getParameter || !e.setParameter))
    faults.push_back("has parameters but no getParameter or setParameter entry");
  if (e.numInputs > 256 || e.numOutputs > 256) faults.push_back("claims over 256 channels");
  if (e.numOutputs == 0) faults.push_back("has no outputs");
  if (e.initialDelay < 0) faults.push_back("reports a negative latency");
  if (!(e.ioRatio == 0.0f || e.ioRatio == 1.0f))
    faults.push_back("has an input/output ratio of " + number(e.ioRatio) + " (variable I/O is not supported)");
  return Outcome::of(faults, std::to_string(e.numInputs) + " in, " + std::to_string(e.numOutputs) +
                                 " out, " + std::to_string(e.numParams) + " parameters, " +
                                 std::to_string(e.numPrograms) + " programs, flags " +
                                 host::flagsInWords(e.flags));
}

void Session::beginCheck(int index) {
  random = Random(settings.seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(index));
}

std::unique_ptr<host::PluginInstance> Session::instance(float rate, int32_t block,
                                                        bool doublePrecision, bool resume) {
  std::string error;
  auto p = host::PluginInstance::create(module, error);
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

Outcome Session::processesCleanly(host::PluginInstance& p, int64_t frames,
                                  const std::string& passDetail) const {
  p.resume();
  int64_t position = 0;
  return verdict(processSignal(p, false, frames, 512, Signal{}, position), passDetail);
}

std::string Session::peakText(const ProcessStats& stats) const {
  char limit[32];
  std::snprintf(limit, sizeof limit, "%.9g", bound);
  return "peak " + number(stats.peak) + (bound > 0 ? std::string(" (bound ") + limit + ")" : "");
}

std::vector<int32_t> indicesOutside(int32_t count) {
  using Limits = std::numeric_limits<int32_t>;
  const int64_t end = std::max<int32_t>(count, 0);
  std::vector<int32_t> indices;
  for (int64_t i : {int64_t(-1), end, end + 1, int64_t(Limits::max()), int64_t(Limits::min())})
    if (i <= Limits::max() && std::find(indices.begin(), indices.end(), i) == indices.end())
      indices.push_back(static_cast<int32_t>(i));
  return indices;
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

std::string firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size())
    return "sizes differ: " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + " bytes";
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return "bytes differ from offset " + std::to_string(i);
  return {};
}

const char* bits(bool doublePrecision) { return doublePrecision ? "64-bit" : "32-bit"; }

}  // namespace tarnwick::validator::vst2
