/*
 * Runs audio through fresh instances and judges the statistics that come back: at several rates
 * and block sizes, in place, with silence, with non-finite or denormal input, and between random
 * parameter settings. processingChecks turns these functions into rows, binding rate, precision or
 * input value into each row's callback. A check makes its own instances from the session, so audio
 * state does not pass from one row to the next. The session also supplies the output bound, the
 * random source and the facts read from the record.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "validator/supervisor.h"
#include "validator/vst2/checks.h"
#include "validator/vst2/own_plugin.h"

namespace tarnwick::validator::vst2 {
namespace {

// Single frames, an odd size that is no power of two, and sizes up to 4096 are all covered. The
// quick list keeps both ends, so the range named in the passing message is the same in both modes.
constexpr int32_t kBlocks[] = {1, 2, 7, 32, 64, 512, 1024, 4096};
constexpr int32_t kQuickBlocks[] = {1, 7, 512, 4096};

// One instance is kept for all block sizes at the given rate, so a plug-in must also cope with the
// size changing during its life. The first problem ends the check and names the block size at
// fault.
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
    // The block size is changed only between suspend and resume, as VST 2 requires; a plug-in may
    // set up its buffers on resume.
    p->suspend();
    p->setBlockSize(block);
    p->resume();
    // A zero-frame call first, then a stretch of whole and partial blocks.
    all.merge(processSignal(*p, doublePrecision, 0, block, Signal{}, position));
    // Four and a half blocks, but at least 4096 frames so that small blocks get a real stretch
    // too. A block of 1024 gives 4096 + 512 = 4608, ending in a half block; a block of 7 gives 31,
    // raised to 4096, which is 585 whole blocks and one frame.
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

// Runs the same tone through three instances: two with separate buffers and one writing over its
// input. The two separate runs show how far instances differ by themselves, and the in-place run
// may differ from the first by twice that plus a small margin.
Outcome inPlace(Session& s, bool doublePrecision) {
  if (s.numInputs == 0) return Outcome::skip("the plug-in has no inputs");
  // Instances of a plug-in may differ by design (noise, random modulation);
  // the spread between two separate-buffer instances is the yardstick.
  const int64_t frames = 22050;
  std::vector<std::vector<double>> separateA, separateC, shared;
  {
    // Each instance has its own position starting at 0, so all three are fed the same signal. The
    // enclosing block lets them go once their outputs are recorded; the comparison needs only the
    // recordings.
    auto a = s.instance(44100, 512, doublePrecision);
    auto b = s.instance(44100, 512, doublePrecision);
    auto c = s.instance(44100, 512, doublePrecision);
    int64_t pa = 0, pb = 0, pc = 0;
    ProcessStats sa =
        processSignal(*a, doublePrecision, frames, 512, Signal{}, pa, false, &separateA);
    ProcessStats sb = processSignal(*b, doublePrecision, frames, 512, Signal{}, pb, true, &shared);
    processSignal(*c, doublePrecision, frames, 512, Signal{}, pc, false, &separateC);
    std::string problem = sb.problems(s.bound);
    if (!problem.empty()) return Outcome::fail("in place: " + problem);
    problem = sa.problems(s.bound);
    if (!problem.empty()) return Outcome::fail("separate buffers: " + problem);
  }
  double spread = 0, difference = 0;
  // The first recording sets the bounds for all three, which holds because each run has the same
  // frame count and the same plug-in's outputs.
  for (size_t ch = 0; ch < separateA.size(); ++ch)
    for (size_t i = 0; i < separateA[ch].size(); ++i) {
      spread = std::fmax(spread, std::fabs(separateA[ch][i] - separateC[ch][i]));
      difference = std::fmax(difference, std::fabs(separateA[ch][i] - shared[ch][i]));
    }
  // The fixed part keeps rounding from failing a plug-in whose instances agree exactly: a spread
  // of 0 allows 0.000001, a spread of 0.01 allows 0.020001.
  const double allowed = 2.0 * spread + 1e-6;
  if (!(difference <= allowed))
    return Outcome::fail("in-place output differs from separate-buffer output by up to " +
                         number(difference) + ", where two instances differ by " + number(spread));
  return Outcome::pass("in-place output matches separate buffers (largest difference " +
                       number(difference) + ", instances differ by " + number(spread) + ")");
}

// Feeds 88200 frames at 44100 Hz, which is the two seconds the message names. General problems are
// judged first, then the level, then denormals.
Outcome silence(Session& s, bool doublePrecision) {
  auto p = s.instance(44100, 512, doublePrecision);
  int64_t position = 0;
  Signal quiet;
  quiet.kind = SignalKind::Silence;
  ProcessStats stats = processSignal(*p, doublePrecision, 88200, 512, quiet, position);
  std::string problem = stats.problems(s.bound);
  if (!problem.empty()) return Outcome::fail(problem);
  // A generator or an instrument makes sound of its own by design; an effect
  // has nothing to give out but what silence leaves.
  const bool ownSound = !s.soundOfItsOwn.empty();
  // The level must stay strictly below kTinyLevel. A plug-in with sound of its own is let off this
  // test alone; the denormal test after it applies to every plug-in.
  if (stats.peak >= kTinyLevel && !ownSound)
    return Outcome::fail("silence in gives output up to " + number(stats.peak) + ", not below " +
                         number(kTinyLevel) + "; its category is " + s.categoryText +
                         ", not generator or instrument");
  if (stats.denormal > 0)
    return Outcome::fail("silence in gives " + std::to_string(stats.denormal) +
                         " denormal output samples");
  return Outcome::pass("2 s of silence give finite output up to " + number(stats.peak) +
                       ", no denormals" +
                       (ownSound ? "; its own sound is not judged (" + s.soundOfItsOwn + ")" : ""));
}

// Plays half a second of tone, then 1024 frames of the bad value, then a second of tone on the
// same instance. The lead-in fills filters and delays with ordinary signal, and the last stretch
// shows whether the bad value stayed behind in them.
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
  // Judged from its first frame: there is no grace period, so a bad value still held in a feedback
  // path fails the check.
  ProcessStats after = processSignal(*p, doublePrecision, 44100, 512, Signal{}, position);
  std::string problem = after.problems(s.bound);
  if (!problem.empty())
    return Outcome::fail("in the second after 1024 frames of " + std::string(what) + ": " +
                         problem);
  // Non-finite or loud output is tolerated while the input itself is bad. Unwritten output, writes
  // past the block and changed input are not, since no input value excuses them.
  if (during.unwritten > 0 || during.wroteBeyond || during.changedInput)
    return Outcome::fail("while the input was " + std::string(what) + ": " + during.problems(0));
  // This only chooses the wording of the passing message. A bound of 0 means there is none, so the
  // peak is then left out of the decision.
  const bool cleanDuring = during.nonFinite == 0 && (s.bound == 0 || during.peak <= s.bound);
  return Outcome::pass(
      std::string("output finite") + (s.bound > 0 ? " and within the bound" : "") +
      (cleanDuring ? " during and after" : " after (not while the input was bad)") + ", " +
      s.peakText(after));
}

// Sets random parameters on one running instance without ever resetting it, so the settings pile
// up into combinations. After each one the value and display are read back, and every eighth
// setting is followed by a block of audio.
Outcome parameterFuzz(Session& s) {
  if (s.numParams == 0) return Outcome::skip("the plug-in has no parameters");
  auto p = s.instance(44100, 64);
  const int settings = s.settings.quick ? 300 : 3000;
  int64_t position = 0;
  int blocks = 0;
  ProcessStats all;
  own::Model model;
  for (int k = 0; k < settings; ++k) {
    // The skip above guarantees at least one parameter here. The choices come from the session's
    // random source, so adding, removing or reordering a draw changes every later setting for a
    // given seed.
    const int32_t index = s.random.below(s.numParams);
    const int edge = s.random.below(10);
    // Out of ten equally likely draws, one gives exactly 0 and one exactly 1, ends that a uniform
    // draw would hardly ever hit. The other eight take a uniform value.
    const float value = edge == 0   ? 0.0f
                        : edge == 1 ? 1.0f
                                    : static_cast<float>(s.random.uniform());
    const std::string setting = "parameter " + std::to_string(index) + " set to " + number(value);
    step(setting);
    p->setParameter(index, value);
    const float back = p->getParameter(index);
    // The value read back need not equal the one sent, since a plug-in may round to steps; it only
    // has to be finite and within 0 to 1. Our own effect is held to more below.
    if (!std::isfinite(back) || back < 0.0f || back > 1.0f)
      return Outcome::fail("parameter " + std::to_string(index) + " set to " + number(value) +
                           " reads back as " + number(back));
    host::vst2::TextReply display = p->parameterDisplay(index);
    if (!display.ok())
      return Outcome::fail("display of parameter " + std::to_string(index) + " at " +
                           number(value) + " (\"" + display.text + "\"): " + display.problem());
    if (s.ownPlugin) {
      model.set(index, value);
      const float kept = model.get(index);
      own::Faults faults;
      // Compared bit by bit, so even a last-digit difference or a negative zero counts as a fault.
      // The model gets each setting the plug-in gets, which keeps the two in step.
      if (std::memcmp(&back, &kept, sizeof back) != 0)
        faults.push_back("parameter " + std::to_string(index) + " set to " + number(value) +
                         " reads back as " + number(back) + " where the effect keeps " +
                         number(kept));
      own::checkDisplay(index, value, display.text, faults);
      if (!faults.empty()) return Outcome::of(faults, {});
    }
    // Starts with the first setting: 300 settings give 38 blocks (k = 0, 8, up to 296) and 3000
    // give 375. Processing less often than setting also lets several changes reach the plug-in
    // between two blocks.
    if (k % 8 == 0) {
      step("processing after " + setting);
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

// Whole numbers only, because the row names print the rate through a cast to int; a fractional
// rate would lose its fraction there and could share a name with another row.
constexpr float kRates[] = {8000, 22050, 44100, 48000, 88200, 96000, 192000, 384000};
constexpr float kQuickRates[] = {8000, 44100, 384000};

constexpr const char* kRateProves =
    "every block size from 1 to 4096 frames, and a zero-frame call, is processed at this rate: "
    "every output written, finite and within any bound, nothing written past the block or into "
    "the inputs";
constexpr const char* kHostileProves =
    "input that is not a finite number, or is denormal, leaves the output finite (and within any "
    "bound) once the input is sane again";

}  // namespace

// Builds rows without running anything; the work is in the callbacks. They capture their values by
// copy, since they are called after these loops have ended.
std::vector<Row> processingChecks(const Session& s) {
  std::vector<Row> rows;
  const bool quick = s.settings.quick;
  const float* rates = quick ? kQuickRates : kRates;
  const size_t rateCount = quick ? std::size(kQuickRates) : std::size(kRates);
  for (bool dbl : {false, true}) {
    for (size_t r = 0; r < rateCount; ++r) {
      const float rate = rates[r];
      std::string name = std::string(bits(dbl)) + " processing at " +
                         std::to_string(static_cast<int>(rate)) + " Hz";
      // A precision the plug-in does not offer still gets its rows at each rate, which report a
      // skip. The rows keep their names and places whatever the plug-in supports.
      if (dbl && !s.doubleOffered)
        rows.push_back({std::move(name), kRateProves, [](Session&) {
                          return Outcome::skip("the plug-in does not offer 64-bit processing");
                        }});
      else
        rows.push_back({std::move(name), kRateProves,
                        [rate, dbl](Session& s) { return processingRates(s, rate, dbl); }});
    }
  }
  // Unlike the rate rows above, these exist only for the precisions the session gives, so their
  // number depends on the record.
  for (bool dbl : s.precisions()) {
    const std::string b = bits(dbl);
    // Returns a callback with the input value and its description bound in. The description is
    // kept as a bare pointer, so it must outlive the row; the string literals passed below do.
    auto hostile = [dbl](double value, const char* what) {
      return [dbl, value, what](Session& s) { return hostileInput(s, dbl, value, what); };
    };
    // The value must be denormal in the precision processed. For doubles it is about 4.9e-319,
    // below the smallest normal 2.2e-308; for floats about 1.4e-42, below 1.2e-38. The double
    // value would become zero as a float, and the float value is an ordinary number as a double,
    // so neither serves for both.
    const double tiny = dbl ? std::numeric_limits<double>::denorm_min() * 1e5
                            : double(std::numeric_limits<float>::denorm_min()) * 1e3;
    rows.push_back({b + " in-place processing",
                    "output into the input buffers matches output into separate ones, within the "
                    "spread between two instances",
                    [dbl](Session& s) { return inPlace(s, dbl); }});
    rows.push_back({b + " silence in",
                    "silence in gives no denormals, and an effect's output below -80 dBFS",
                    [dbl](Session& s) { return silence(s, dbl); }});
    rows.push_back({b + " NaN input", kHostileProves,
                    hostile(std::numeric_limits<double>::quiet_NaN(), "NaN")});
    rows.push_back({b + " infinite input", kHostileProves,
                    hostile(std::numeric_limits<double>::infinity(), "+infinity")});
    rows.push_back({b + " negative infinite input", kHostileProves,
                    hostile(-std::numeric_limits<double>::infinity(), "-infinity")});
    rows.push_back({b + " denormal input", kHostileProves, hostile(tiny, "denormals")});
  }
  // Added once, outside the precision loop, because the fuzzing processes in 32-bit only.
  rows.push_back({"parameter fuzzing",
                  "random settings read back within 0 to 1, display within bounds, and processing "
                  "stays clean",
                  parameterFuzz});
  return rows;
}

}  // namespace tarnwick::validator::vst2
