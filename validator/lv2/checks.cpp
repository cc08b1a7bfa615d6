// The LV2 checks: what the data says of the ports, runs of odd lengths,
// activation again and at other rates, the output's values, and heap use in
// run. A check that makes instances makes them at the rate it runs at, as LV2
// fixes an instance's rate when it is made.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>

#include "host/lv2/plugin.h"
#include "validator/lv2/session.h"
#include "validator/supervisor.h"
#include "validator/table.h"
#include "validator/words.h"

namespace tarnwick::validator::lv2 {
namespace {

using host::lv2::PortKind;
using Row = validator::Row<Session>;

std::string portName(const PortFacts& port) {
  return "port " + std::to_string(port.index) + " (" + port.symbol + ")";
}

// Judges only the facts the world has read from the data and makes no instance. Faults are
// gathered over all ports, so one run reports them together.
Outcome portsAndRanges(Session& s) {
  const host::lv2::PluginFacts& f = s.world->facts();
  std::vector<std::string> faults;
  std::set<std::string> symbols;
  int audio = 0, control = 0, other = 0;
  int unranged =
      0;  // control inputs a host can set only by guessing (no fault: the range is a hint)
  for (const PortFacts& port : f.ports) {
    const std::string name = portName(port);
    // insert answers false for a symbol already in the set, so of two ports sharing one, the later
    // is named.
    if (!symbols.insert(port.symbol).second)
      faults.push_back(name + " has the symbol of another port");
    // Equal flags mean either both directions or none, and both cases are faults.
    if (port.input == port.output)
      faults.push_back(name + " is " +
                       (port.input ? "both input and output" : "neither input nor output"));
    if (port.kind == PortKind::Other)
      faults.push_back(name + " is of no port type a host knows (audio, control, CV or atom)");
    if (port.kind == PortKind::Audio)
      ++audio;
    else if (port.kind == PortKind::Control)
      ++control;
    else
      ++other;
    // Range and default are judged for control ports only; the other kinds are done here.
    if (port.kind != PortKind::Control) continue;
    // NaN marks a limit the data does not give. An infinity counts as given and is reported as not
    // finite, and a minimum equal to the maximum is a fault as well.
    const bool low = !std::isnan(port.minimum), high = !std::isnan(port.maximum);
    if ((low && !std::isfinite(port.minimum)) || (high && !std::isfinite(port.maximum)))
      faults.push_back(name + " has a range that is not finite");
    else if (low && high && !(port.minimum < port.maximum))
      faults.push_back(name + "'s minimum " + number(port.minimum) + " is not below its maximum " +
                       number(port.maximum));
    // The default is held only against the limits that are given: with a minimum of 0 and no
    // maximum, 5 passes and -1 does not. A missing default is no fault.
    if (port.input && !std::isnan(port.defaultValue) &&
        ((low && port.defaultValue < port.minimum) || (high && port.defaultValue > port.maximum)))
      faults.push_back(name + "'s default " + number(port.defaultValue) +
                       " lies outside its range " + number(port.minimum) + " to " +
                       number(port.maximum));
    // One limit alone is not enough to be counted as ranged.
    if (port.input && !(low && high)) ++unranged;
  }
  return Outcome::of(
      faults, counted(static_cast<int64_t>(f.ports.size()), "port", "ports") + " (" +
                  std::to_string(audio) + " audio, " + std::to_string(control) + " control, " +
                  std::to_string(other) + " other), each typed and with its direction; " +
                  "every control range sane and every default within it" +
                  (unranged ? "; " + counted(unranged, "control input has", "control inputs have") +
                                  " no range, and is set from 0 to 1"
                            : std::string()));
}

// The pass text and the table's row spell these sizes out, so a change here must be made there
// too.
constexpr int32_t kOddBlocks[] = {1, 7, 64, 1023, 4096};

Outcome oddBlockSizes(Session& s) {
  // One instance and one position serve all the sizes, so the plug-in meets each new run length in
  // the middle of its life and the signal carries on.
  auto p = s.instance();
  int64_t position = 0;
  ProcessStats all;
  for (int32_t block : kOddBlocks) {
    step("runs of " + std::to_string(block) + " frames");
    // Gives every size at least two full runs: 4096 becomes 8192 frames, while 7 is raised from 14
    // to 4096 frames, or about 585 runs.
    const ProcessStats stats =
        s.process(*p, std::max<int64_t>(block * 2, 4096), block, Signal{}, position);
    Outcome clean = s.verdict(stats, {});
    if (clean.kind == Outcome::Fail)
      return Outcome::fail("in runs of " + std::to_string(block) + " frames: " + clean.text);
    all.merge(stats);
  }
  return Outcome::pass("runs of 1, 7, 64, 1023 and 4096 frames (the bound it is given), " +
                       s.peakText(all));
}

// Named in kHz in the pass texts and in the table, which must be kept in step.
constexpr double kRates[] = {44100, 48000, 96000};

Outcome activation(Session& s) {
  ProcessStats all;
  for (double rate : kRates) {
    const std::string at = " at " + number(rate) + " Hz";
    step("a new instance" + at);
    // Made without being started, because the loop below does the activating itself.
    auto p = s.instance(rate, false);
    int64_t position = 0;
    for (int round = 1; round <= 3; ++round) {
      step("activation " + std::to_string(round) + at);
      p->activate();
      // Eight runs of 512 frames. The position is not reset between rounds, so the signal goes on
      // where the last round stopped.
      const ProcessStats stats = s.process(*p, 4096, 512, Signal{}, position);
      Outcome clean = s.verdict(stats, {});
      if (clean.kind == Outcome::Fail)
        return Outcome::fail("after activation " + std::to_string(round) + at + ": " + clean.text);
      all.merge(stats);
      step("deactivation " + std::to_string(round) + at);
      // LV2 wants each activate matched by a deactivate before the next one, so this closes the
      // round.
      p->deactivate();
    }
    // The instance is freed when p leaves scope just after this, so the step is named beforehand.
    step("freeing the instance" + at);
  }
  return Outcome::pass(
      "activated, run and deactivated three times in a row in new instances at 44.1, 48 and "
      "96 kHz, " +
      s.peakText(all));
}

// A tone with the control inputs moving, at each rate, then silence long
// enough for what the tone left to decay to nothing or to denormals.
Outcome outputValues(Session& s) {
  const int32_t kBlock = 512;
  Signal quiet;
  quiet.kind = SignalKind::Silence;
  ProcessStats all;
  for (double rate : kRates) {
    const std::string at = number(rate) + " Hz";
    auto p = s.instance(rate);
    int64_t position = 0;
    ProcessStats tone;
    // 256 blocks are 131072 frames, about 3 seconds at 44.1 kHz, and the quick 64 blocks about 0.7
    // seconds. The count is in blocks, so a higher rate hears a shorter tone.
    const int blocks = s.settings.quick ? 64 : 256;
    for (int b = 0; b < blocks; ++b) {
      step("a tone at " + at + ", block " + std::to_string(b));
      // Moves the controls every 2048 frames, starting before the first block, which makes 16
      // moves in a quick run and 64 in a full one.
      if (b % 4 == 0) s.moveControls(*p);
      tone.merge(s.process(*p, kBlock, kBlock, Signal{}, position));
    }
    step("silence at " + at);
    // Two seconds at any rate, such as 88200 frames at 44.1 kHz. It must use the same instance
    // right after the tone, or there would be no tail left to decay.
    const ProcessStats silent =
        s.process(*p, static_cast<int64_t>(rate) * 2, kBlock, quiet, position);
    // The tone's problem is reported first, and the silence is looked at only if the tone had
    // none.
    std::string problem = tone.problems(s.bound);
    if (problem.empty()) problem = silent.problems(s.bound);
    // Denormals are a fault only in the silent stretch; those during the tone are not looked at
    // here.
    if (problem.empty() && silent.denormal > 0)
      problem = "silence in gives " + std::to_string(silent.denormal) + " denormal output samples";
    if (!problem.empty()) return Outcome::fail("at " + at + ": " + problem);
    all.merge(tone);
    all.merge(silent);
  }
  return Outcome::pass(
      std::string(s.bound > 0 ? "finite and within the bound" : "finite") +
      " at 44.1, 48 and 96 kHz with the controls moving, no denormals from silence, " +
      s.peakText(all));
}

Outcome noAllocation(Session& s) {
#if TARNWICK_VALIDATOR_COUNTS_ALLOCATIONS
  auto p = s.instance(48000);
  // One record runs through all the sizes, so its counts and the first run found are for the whole
  // check.
  RunRecord record;
  ProcessStats all;
  int64_t position = 0;
  for (int32_t block : {1, 64, 512, 4096}) {
    step("counting the heap in runs of " + std::to_string(block) + " frames");
    for (int i = 0; i < 4; ++i) {
      s.moveControls(*p);
      // Frames equal to the block size make one run per pass, so four sizes with four passes give
      // 16 runs. The controls are moved outside process, apart from the runs being counted.
      all.merge(s.process(*p, block, block, Signal{}, position, &record, true));
    }
  }
  // Heap use is reported ahead of any output problem. The run's index starts at 0, hence the 1
  // added for the message.
  if (record.allocations > 0)
    return Outcome::fail(std::to_string(record.allocations) + " heap allocations or releases in " +
                         std::to_string(record.runs) + " runs, the first in run " +
                         std::to_string(record.firstAllocatingRun + 1));
  Outcome clean = s.verdict(all, {});
  if (clean.kind == Outcome::Fail) return clean;
  return Outcome::pass(std::to_string(record.runs) +
                       " runs of 1 to 4096 frames, the controls moved before each, took and gave "
                       "back no heap memory");
#else
  (void)s;
  // The row stays in the table in such a build and answers with a skip, so the listing is the same
  // in both.
  return Outcome::skip(
      "heap use is not counted in a build with a sanitizer, which brings its own allocator");
#endif
}

std::vector<Row> rows(const Session&) {
  return {
      {"ports and ranges",
       "every port has a type and a direction and a symbol of its own, and every control port a "
       "sane range "
       "holding its default",
       portsAndRanges},
      {"odd block sizes",
       "runs of 1, 7, 64, 1023 and 4096 frames write every output sample, nothing past the block "
       "and "
       "nothing into the inputs",
       oddBlockSizes},
      {"activation at 44.1 to 96 kHz",
       "an instance made at each rate is activated, run and deactivated three times over and runs "
       "cleanly "
       "each time",
       activation},
      {"output finite and within bound",
       "a tone with the controls moving, at 44.1 to 96 kHz, gives finite output within any bound, "
       "and silence "
       "after it no denormals",
       outputValues},
      {"no allocation in run",
       "runs of every size, the controls moved before each, take and give back no heap memory on "
       "the "
       "processing thread",
       noAllocation},
  };
}

}  // namespace

// Fills the session the other rows depend on, so it is kept apart from the table and has to run
// before it.
Check pluginCheck(Session& s) {
  return firstCheck(
      s, "make an instance of the plug-in",
      "the plug-in's data is read, the host offers every feature it requires and an instance "
      "of it is made, with an audio output",
      &Session::readPlugin);
}

std::vector<Check> checks(Session& s) { return tableOf<Session>(s, {rows}); }

}  // namespace tarnwick::validator::lv2
