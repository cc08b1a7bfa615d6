#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <thread>

#include "validator/floating_point.h"
#include "validator/supervisor.h"
#include "validator/vst2/checks.h"
#include "validator/vst2/own_plugin.h"

namespace tarnwick::validator::vst2 {
namespace {

constexpr int32_t kBlocks[] = {1, 2, 7, 32, 64, 512, 1024, 4096};
constexpr int32_t kQuickBlocks[] = {1, 7, 512, 4096};

// Output below this is "tiny": -80 dBFS.
constexpr double kTinyLevel = 1e-4;

}  // namespace

Outcome processingRates(Session& s, float rate, bool doublePrecision) {
  auto p = s.instance(rate, 1, doublePrecision, false);
  ProcessStats all;
  int64_t position = 0;
  const bool quick = s.settings.quick;
  const int32_t* blocks = quick ? kQuickBlocks : kBlocks;
  const size_t blockCount = quick ? std::size(kQuickBlocks) : std::size(kBlocks);
  for (size_t b = 0; b < blockCount; ++b) {
    const int32_t block = blocks[b];
    step("block size " + std::to_string(block));
    p->suspend();
    p->setBlockSize(block);
    p->resume();
    // A zero-frame call first, then a stretch of whole and partial blocks.
    all.merge(processSignal(*p, doublePrecision, 0, block, Signal{}, position));
    const int64_t frames = std::max<int64_t>(4 * int64_t(block) + block / 2, 4096);
    ProcessStats stats = processSignal(*p, doublePrecision, frames, block, Signal{}, position);
    std::string problem = stats.problems(s.bound);
    if (!problem.empty()) return Outcome::fail("block " + std::to_string(block) + ": " + problem);
    all.merge(stats);
  }
  return Outcome::pass(std::to_string(all.frames) + " frames in blocks of " +
                       std::to_string(blocks[0]) + " to " + std::to_string(blocks[blockCount - 1]) +
                       ", " + s.peakText(all));
}

Outcome inPlace(Session& s, bool doublePrecision) {
  if (s.numInputs == 0) return Outcome::skip("the plug-in has no inputs");
  // Instances of a plug-in may differ by design (noise, random modulation);
  // the spread between two separate-buffer instances is the yardstick.
  const int64_t frames = 22050;
  std::vector<std::vector<double>> separateA, separateC, shared;
  {
    auto a = s.instance(44100, 512, doublePrecision);
    auto b = s.instance(44100, 512, doublePrecision);
    auto c = s.instance(44100, 512, doublePrecision);
    int64_t pa = 0, pb = 0, pc = 0;
    ProcessStats sa = processSignal(*a, doublePrecision, frames, 512, Signal{}, pa, false, &separateA);
    ProcessStats sb = processSignal(*b, doublePrecision, frames, 512, Signal{}, pb, true, &shared);
    processSignal(*c, doublePrecision, frames, 512, Signal{}, pc, false, &separateC);
    std::string problem = sb.problems(s.bound);
    if (!problem.empty()) return Outcome::fail("in place: " + problem);
    problem = sa.problems(s.bound);
    if (!problem.empty()) return Outcome::fail("separate buffers: " + problem);
  }
  double spread = 0, difference = 0;
  for (size_t ch = 0; ch < separateA.size(); ++ch)
    for (size_t i = 0; i < separateA[ch].size(); ++i) {
      spread = std::fmax(spread, std::fabs(separateA[ch][i] - separateC[ch][i]));
      difference = std::fmax(difference, std::fabs(separateA[ch][i] - shared[ch][i]));
    }
  const double allowed = 2.0 * spread + 1e-6;
  if (!(difference <= allowed))
    return Outcome::fail("in-place output differs from separate-buffer output by up to " +
                         number(difference) + ", where two instances differ by " + number(spread));
  return Outcome::pass("in-place output matches separate buffers (largest difference " +
                       number(difference) + ", instances differ by " + number(spread) + ")");
}

Outcome silence(Session& s, bool doublePrecision) {
  auto p = s.instance(44100, 512, doublePrecision);
  int64_t position = 0;
  Signal quiet;
  quiet.kind = SignalKind::Silence;
  ProcessStats stats = processSignal(*p, doublePrecision, 88200, 512, quiet, position);
  std::string problem = stats.problems(s.bound);
  if (!problem.empty()) return Outcome::fail(problem);
  if (stats.peak >= kTinyLevel)
    return Outcome::fail("silence in gives output up to " + number(stats.peak) + ", not below " +
                         number(kTinyLevel));
  if (stats.denormal > 0)
    return Outcome::fail("silence in gives " + std::to_string(stats.denormal) + " denormal output samples");
  return Outcome::pass("2 s of silence give finite output up to " + number(stats.peak) +
                       ", no denormals");
}

Outcome hostileInput(Session& s, bool doublePrecision, double value, const char* what) {
  auto p = s.instance(44100, 512, doublePrecision);
  int64_t position = 0;
  processSignal(*p, doublePrecision, 22050, 512, Signal{}, position);
  Signal bad;
  bad.kind = SignalKind::Constant;
  bad.constant = value;
  step(std::string("processing ") + what);
  ProcessStats during = processSignal(*p, doublePrecision, 1024, 512, bad, position);
  step(std::string("processing a tone after ") + what);
  ProcessStats after = processSignal(*p, doublePrecision, 44100, 512, Signal{}, position);
  std::string problem = after.problems(s.bound);
  if (!problem.empty()) return Outcome::fail("in the second after 1024 frames of " + std::string(what) + ": " + problem);
  if (during.unwritten > 0 || during.wroteBeyond || during.changedInput)
    return Outcome::fail("while the input was " + std::string(what) + ": " + during.problems(0));
  const bool cleanDuring = during.nonFinite == 0 && (s.bound == 0 || during.peak <= s.bound);
  return Outcome::pass(std::string("output finite") + (s.bound > 0 ? " and within the bound" : "") +
                       (cleanDuring ? " during and after" : " after (not while the input was bad)") +
                       ", " + s.peakText(after));
}

Outcome parameterFuzz(Session& s) {
  if (s.numParams == 0) return Outcome::skip("the plug-in has no parameters");
  auto p = s.instance(44100, 64);
  const int settings = s.settings.quick ? 300 : 3000;
  int64_t position = 0;
  int blocks = 0;
  ProcessStats all;
  own::Model model;
  for (int k = 0; k < settings; ++k) {
    const int32_t index = s.random.below(s.numParams);
    const int edge = s.random.below(10);
    const float value = edge == 0 ? 0.0f : edge == 1 ? 1.0f : static_cast<float>(s.random.uniform());
    p->setParameter(index, value);
    const float back = p->getParameter(index);
    if (!std::isfinite(back) || back < 0.0f || back > 1.0f)
      return Outcome::fail("parameter " + std::to_string(index) + " set to " + number(value) +
                           " reads back as " + number(back));
    host::TextReply display = p->parameterDisplay(index);
    if (!display.ok())
      return Outcome::fail("display of parameter " + std::to_string(index) + " at " + number(value) +
                           " (\"" + display.text + "\"): " + display.problem());
    if (s.ownPlugin) {
      model.set(index, value);
      const float kept = model.get(index);
      own::Faults faults;
      if (std::memcmp(&back, &kept, sizeof back) != 0)
        faults.push_back("parameter " + std::to_string(index) + " set to " + number(value) +
                         " reads back as " + number(back) + " where the effect keeps " +
                         number(kept));
      own::checkDisplay(index, value, display.text, faults);
      if (!faults.empty()) return Outcome::of(faults, {});
    }
    if (k % 8 == 0) {
      ProcessStats stats = processSignal(*p, false, 64, 64, Signal{}, position);
      std::string problem = stats.problems(s.bound);
      if (!problem.empty())
        return Outcome::fail("after setting parameter " + std::to_string(index) + " to " +
                             number(value) + ": " + problem);
      all.merge(stats);
      ++blocks;
    }
  }
  return Outcome::pass(std::to_string(settings) + " random settings with display texts checked, " +
                       std::to_string(blocks) + " blocks processed, " + s.peakText(all));
}

Outcome twoInstances(Session& s) {
  auto a = s.instance(44100, 512);
  auto b = s.instance(44100, 512);
  const std::vector<float> before = b->parameterValues();
  std::string problem;
  const bool chunks = s.chunks;
  const std::vector<uint8_t> stateBefore = chunks ? b->getChunk(false, &problem) : std::vector<uint8_t>();
  for (int32_t i = 0; i < s.numParams; ++i) a->setParameter(i, static_cast<float>(s.random.uniform()));
  if (chunks) a->getChunk(false, &problem);
  const std::vector<float> after = b->parameterValues();
  for (size_t i = 0; i < before.size(); ++i)
    if (std::memcmp(&before[i], &after[i], sizeof(float)) != 0)
      return Outcome::fail("setting parameter " + std::to_string(i) + " of one instance changed it in the other");
  if (chunks) {
    std::string difference = firstDifference(stateBefore, b->getChunk(false, &problem));
    if (!difference.empty()) return Outcome::fail("the other instance's state changed: " + difference);
  }
  int64_t pa = 0, pb = 0;
  Signal quiet;
  quiet.kind = SignalKind::Silence;
  Signal loud;
  loud.kind = SignalKind::Constant;
  loud.constant = 0.9;
  ProcessStats silentB;
  for (int k = 0; k < 40; ++k) {
    processSignal(*a, false, 512, 512, k % 2 ? loud : Signal{}, pa);
    silentB.merge(processSignal(*b, false, 512, 512, quiet, pb));
  }
  if (silentB.peak >= kTinyLevel)
    return Outcome::fail("an instance fed silence gives output up to " + number(silentB.peak) +
                         " while another processes a loud signal");
  a->close();
  ProcessStats rest = processSignal(*b, false, 4096, 512, Signal{}, pb);
  std::string trouble = rest.problems(s.bound);
  if (!trouble.empty()) return Outcome::fail("after the other instance closed: " + trouble);
  return Outcome::pass("parameters, state and audio independent; one goes on after the other closes");
}

Outcome threadedAutomation(Session& s) {
  if (s.numParams == 0) return Outcome::skip("the plug-in has no parameters");
  auto p = s.instance(44100, 64);
  const int blocks = s.settings.quick ? 500 : 4000;
  std::atomic<bool> processingDone{false};
  std::atomic<long> settings{0};
  std::atomic<int> displayFaults{0};
  const uint64_t seed = s.random.next();
  // The second thread sets and shows parameters for as long as processing
  // runs (and at most a bounded number of times).
  std::thread automation([&] {
    Random r(seed);
    for (long k = 0; !processingDone && k < 20000000; ++k) {
      const int32_t index = r.below(s.numParams);
      p->setParameter(index, static_cast<float>(r.uniform()));
      if (k % 16 == 0 && !p->parameterDisplay(index).ok()) ++displayFaults;
      settings = k + 1;
    }
  });
  // Processing starts once automation is under way.
  while (settings == 0) std::this_thread::yield();
  ProcessStats all;
  int64_t position = 0;
  for (int k = 0; k < blocks; ++k) all.merge(processSignal(*p, false, 64, 64, Signal{}, position));
  processingDone = true;
  automation.join();
  std::string problem = all.problems(s.bound);
  if (!problem.empty()) return Outcome::fail(problem);
  if (displayFaults > 0)
    return Outcome::fail(std::to_string(displayFaults.load()) + " display texts overran or were unterminated");
  return Outcome::pass(std::to_string(settings.load()) + " settings from a second thread during " +
                       std::to_string(blocks) + " blocks, " + s.peakText(all));
}

Outcome floatingPointControl(Session& s) {
  if (!FloatingPointControl::hasSse()) return Outcome::skip("not an SSE target");
  auto p = s.instance(44100, 512, false);
  const FloatingPointControl original = FloatingPointControl::current();
  // The host's own mode, as many hosts run: flush-to-zero and denormals-are-zero.
  FloatingPointControl host = original;
  host.sse |= 0x8040u;
  std::string fault;
  for (const FloatingPointControl& mode : {original, host}) {
    FloatingPointControl::set(mode);
    int64_t position = 0;
    processSignal(*p, false, 1024, 512, Signal{}, position);
    if (s.doubleOffered) {
      p->suspend();
      p->setProcessPrecision(true);
      p->resume();
      processSignal(*p, true, 1024, 512, Signal{}, position);
      p->suspend();
      p->setProcessPrecision(false);
      p->resume();
    }
    const FloatingPointControl seen = FloatingPointControl::current();
    if (!(seen == mode) && fault.empty())
      fault = "processing changed the caller's floating-point control from " + mode.describe() +
              " to " + seen.describe();
  }
  FloatingPointControl::set(original);
  if (!fault.empty()) return Outcome::fail(fault);
  return Outcome::pass("the caller's rounding and flush-to-zero modes come back unchanged");
}

Outcome suspendResume(Session& s) {
  auto p = s.instance(44100, 512);
  int64_t position = 0;
  ProcessStats all;
  for (int k = 0; k < 8; ++k) {
    all.merge(processSignal(*p, false, 2048, 512, Signal{}, position));
    p->suspend();
    if (k % 2) p->setSampleRate(k % 4 == 1 ? 48000.0f : 44100.0f);
    p->resume();
  }
  std::string problem = all.problems(s.bound);
  if (!problem.empty()) return Outcome::fail(problem);
  const vst::VstIntPtr closed = p->close();
  return Outcome::pass("8 suspend and resume cycles, rate changes between; close answered " +
                       std::to_string(closed));
}

}  // namespace tarnwick::validator::vst2
