// What an instance shares with others and with its host: other instances,
// a second thread, the caller's floating-point modes; and its end.
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "validator/floating_point.h"
#include "validator/supervisor.h"
#include "validator/vst2/checks.h"

namespace tarnwick::validator::vst2 {
namespace {

// Changes only a and watches b, first through parameter values and state, then through audio. b
// keeps its initial parameters throughout, which is what makes it comparable with the untouched
// lone instances further down.
Outcome twoInstances(Session& s) {
  auto a = s.instance(44100, 512);
  auto b = s.instance(44100, 512);
  const std::vector<float> before = s.values(*b);
  std::string problem;
  const bool chunks = s.chunks;
  const std::vector<uint8_t> stateBefore =
      chunks ? b->getChunk(false, &problem) : std::vector<uint8_t>();
  for (int32_t i = 0; i < s.walkedParams; ++i)
    a->setParameter(i, static_cast<float>(s.random.uniform()));
  // The returned state is not needed; the call makes a build its state just before b is asked
  // again, so storage common to both would show up in b's answer.
  if (chunks) a->getChunk(false, &problem);
  const std::vector<float> after = s.values(*b);
  // Compares bits rather than values: an unchanged NaN counts as equal, and no tolerance hides a
  // small change.
  for (size_t i = 0; i < before.size(); ++i)
    if (std::memcmp(&before[i], &after[i], sizeof(float)) != 0)
      return Outcome::fail("setting parameter " + std::to_string(i) +
                           " of one instance changed it in the other");
  if (chunks) {
    std::string difference = firstDifference(stateBefore, b->getChunk(false, &problem));
    if (!difference.empty())
      return Outcome::fail("the other instance's state changed: " + difference);
  }
  Signal quiet;
  quiet.kind = SignalKind::Silence;
  Signal loud;
  loud.kind = SignalKind::Constant;
  loud.constant = 0.9;
  constexpr int kBlocks = 40;
  constexpr int32_t kBlock = 512;
  // What an instance gives for silence is the plug-in's own business (a
  // generator makes sound); two lone instances fed the same silence show what
  // that is, and how far instances differ by themselves.
  std::vector<std::vector<double>> loneC, loneD;
  {
    // c and d run one after the other and are gone before a and b start processing, so their
    // output is a baseline without a loud neighbour. Both cover 40 * 512 = 20480 frames, the same
    // length that b gets below.
    auto c = s.instance(44100, kBlock);
    auto d = s.instance(44100, kBlock);
    int64_t pc = 0, pd = 0;
    processSignal(*c, false, kBlocks * kBlock, kBlock, quiet, pc, false, &loneC);
    processSignal(*d, false, kBlocks * kBlock, kBlock, quiet, pd, false, &loneD);
  }
  int64_t pa = 0, pb = 0;
  std::vector<std::vector<double>> sideB(loneC.size()), block;
  // a and b take turns block by block, a getting the default signal on even k and the loud
  // constant on odd k. Anything a leaves behind in common buffers would thus meet b's very next
  // block.
  for (int k = 0; k < kBlocks; ++k) {
    processSignal(*a, false, kBlock, kBlock, k % 2 ? loud : Signal{}, pa);
    processSignal(*b, false, kBlock, kBlock, quiet, pb, false, &block);
    // Appends b's latest block to each channel, so that after 40 rounds sideB lines up sample by
    // sample with loneC. This relies on block holding the output of one call only.
    for (size_t ch = 0; ch < block.size(); ++ch)
      sideB[ch].insert(sideB[ch].end(), block[ch].begin(), block[ch].end());
  }
  double spread = 0, difference = 0;
  for (size_t ch = 0; ch < loneC.size(); ++ch)
    for (size_t i = 0; i < loneC[ch].size(); ++i) {
      spread = std::fmax(spread, std::fabs(loneC[ch][i] - loneD[ch][i]));
      difference = std::fmax(difference, std::fabs(sideB[ch][i] - loneC[ch][i]));
    }
  // The allowance grows with how far two lone instances differ: a spread of 0.001 permits 0.002
  // plus kTinyLevel, while instances that agree exactly leave only kTinyLevel.
  if (!(difference <= 2.0 * spread + kTinyLevel))
    return Outcome::fail(
        "an instance fed silence while another processes a loud signal gives "
        "output that differs by up to " +
        number(difference) +
        " from a lone instance's fed the same silence, where two lone "
        "instances differ by " +
        number(spread));
  // Only a is closed; b carries on from its own position without being suspended or set up again,
  // and now gets the default signal instead of silence.
  a->close();
  ProcessStats rest = processSignal(*b, false, 4096, 512, Signal{}, pb);
  std::string trouble = rest.problems(s.bound);
  if (!trouble.empty()) return Outcome::fail("after the other instance closed: " + trouble);
  return Outcome::pass(
      "parameters, state and audio independent; one goes on after the other closes");
}

// Runs processing on this thread and parameter calls on a second one against the same instance.
// The two threads share only the instance and the three atomics; the counts are reported after the
// join.
Outcome threadedAutomation(Session& s) {
  if (s.numParams == 0) return Outcome::skip("the plug-in has no parameters");
  auto p = s.instance(44100, 64);
  const int blocks = s.settings.quick ? 500 : 4000;
  std::atomic<bool> processingDone{false};
  std::atomic<long> settings{0};
  std::atomic<int> displayFaults{0};
  // Drawn here so that the second thread has a generator of its own: s.random is never touched
  // from two threads, and the parameter sequence still follows from the check's seed.
  const uint64_t seed = s.random.next();
  // The second thread sets and shows parameters for as long as processing
  // runs (and at most a bounded number of times).
  std::thread automation([&] {
    Random r(seed);
    for (long k = 0; !processingDone && k < 20000000; ++k) {
      const int32_t index = r.below(s.numParams);
      p->setParameter(index, static_cast<float>(r.uniform()));
      // Asks for a display text on every sixteenth setting, beginning with the first, so that most
      // calls are plain settings.
      if (k % 16 == 0 && !p->parameterDisplay(index).ok()) ++displayFaults;
      settings = k + 1;
    }
  });
  // Processing starts once automation is under way.
  while (settings == 0) std::this_thread::yield();
  step("processing while a second thread sets parameters");
  ProcessStats all;
  int64_t position = 0;
  for (int k = 0; k < blocks; ++k) all.merge(processSignal(*p, false, 64, 64, Signal{}, position));
  // Has to come before join, which would otherwise wait until the thread reached its own limit of
  // settings.
  processingDone = true;
  automation.join();
  std::string problem = all.problems(s.bound);
  if (!problem.empty()) return Outcome::fail(problem);
  if (displayFaults > 0)
    return Outcome::fail(std::to_string(displayFaults.load()) +
                         " display texts overran or were unterminated");
  return Outcome::pass(std::to_string(settings.load()) + " settings from a second thread during " +
                       std::to_string(blocks) + " blocks, " + s.peakText(all));
}

// Sets a known mode, processes, and reads the mode back, once for the mode found on entry and once
// with the two denormal flags added. Leaves through the single restore near the end, whatever the
// comparison says.
Outcome floatingPointControl(Session& s) {
  if (!FloatingPointControl::hasSse()) return Outcome::skip("not an SSE target");
  auto p = s.instance(44100, 512, false);
  const FloatingPointControl original = FloatingPointControl::current();
  // The host's own mode, as many hosts run: flush-to-zero and denormals-are-zero.
  FloatingPointControl host = original;
  // Or-ing leaves the other bits as they were, so rounding is the same in both rounds.
  host.sse |= 0x8040u;
  std::string fault;
  for (const FloatingPointControl& mode : {original, host}) {
    // Set afresh in each round, so a mode altered during the first does not carry over into the
    // second.
    FloatingPointControl::set(mode);
    int64_t position = 0;
    processSignal(*p, false, 1024, 512, Signal{}, position);
    if (s.doubleOffered) {
      // Precision is switched only while the instance is suspended, and is put back to 32-bit so
      // that the next round starts as the first did.
      p->suspend();
      p->setProcessPrecision(true);
      p->resume();
      processSignal(*p, true, 1024, 512, Signal{}, position);
      p->suspend();
      p->setProcessPrecision(false);
      p->resume();
    }
    const FloatingPointControl seen = FloatingPointControl::current();
    // Only the first mismatch is kept; a later one does not overwrite it.
    if (!(seen == mode) && fault.empty())
      fault = "processing changed the caller's floating-point control from " + mode.describe() +
              " to " + seen.describe();
  }
  // Restored before either return, so the checks that follow do not run in the altered mode.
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
    // The rate changes in every other cycle, while suspended: k = 1 and 5 go to 48000, k = 3 and 7
    // back to 44100. The cycles between resume at an unchanged rate.
    if (k % 2) p->setSampleRate(k % 4 == 1 ? 48000.0f : 44100.0f);
    p->resume();
  }
  std::string problem = all.problems(s.bound);
  if (!problem.empty()) return Outcome::fail(problem);
  // The answer to close is reported but not judged, so no particular value is required for a pass.
  const vst::VstIntPtr closed = p->close();
  return Outcome::pass("8 suspend and resume cycles, rate changes between; close answered " +
                       std::to_string(closed));
}

}  // namespace

// The session is not consulted, so the same four rows are listed for every plug-in; a check that
// does not apply skips itself when run, as threadedAutomation does without parameters.
std::vector<Row> sharingChecks(const Session&) {
  return {
      {"two instances side by side",
       "two instances share no parameters, state or audio, and one goes on after the other "
       "closes",
       twoInstances},
      {"parameters automated from a second thread during processing",
       "parameters set and shown from another thread while processing runs keep the output "
       "clean and the texts within bounds",
       threadedAutomation},
      {"floating-point control of the caller",
       "processing gives the caller's rounding and flush-to-zero modes back unchanged",
       floatingPointControl},
      {"suspend, resume and close",
       "suspending, resuming and rate changes between them keep processing clean, and close is "
       "answered",
       suspendResume},
  };
}

}  // namespace tarnwick::validator::vst2
