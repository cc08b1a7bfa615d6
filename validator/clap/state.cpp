#include <cstring>

#include "core/state_block.h"
#include "validator/clap/checks.h"
#include "validator/supervisor.h"

namespace tarnwick::validator::clap {
namespace {

// An instance whose state is of the check's making, not only the defaults:
// every parameter a host may set given a random value in one process call.
std::unique_ptr<ClapInstance> instanceWithRandomState(Session& s) {
  auto p = s.instance();
  InputEvents events;
  for (const ParamInfo& info : s.writableParameters())
    events.addValue(info.id, 0, Session::valueAt(info, s.random.uniform()), info.cookie);
  int64_t position = 0;
  step("setting every parameter in a process call");
  s.process(*p, 44100, false, 64, 64, Signal{}, position, &events);
  return p;
}

// A state as a stream delivers it, loaded into a fresh inactive instance.
struct Restore {
  bool taken = false;
  std::vector<uint8_t> after;  // the state it saves afterwards
};

Restore restoreInto(Session& s, StateStream& stream) {
  auto p = s.instance(44100, false);
  Restore r;
  r.taken = p->loadState(stream);
  r.after = savedState(*p, "saving after the load");
  return r;
}

const char* answer(bool taken) { return taken ? "true" : "false"; }

Outcome stateRoundTrip(Session& s) {
  if (!s.instance(44100, false)->state) return Outcome::skip("the plug-in has no state extension");
  auto a = instanceWithRandomState(s);
  step("saving the state");
  const std::vector<uint8_t> saved = savedState(*a, "saving");
  if (s.ownPlugin && saved.size() != core::kStateBlockSize)
    return Outcome::fail("the state has " + std::to_string(saved.size()) + " bytes where the effect's has " +
                         std::to_string(core::kStateBlockSize));
  step("loading it into a fresh instance");
  StateStream stream(saved);
  const Restore r = restoreInto(s, stream);
  if (!r.taken) return Outcome::fail("loading its own state answered false");
  const std::string difference = firstDifference(saved, r.after);
  if (!difference.empty()) return Outcome::fail("save, load into a fresh instance, save again: " + difference);
  return Outcome::pass("a state of " + std::to_string(saved.size()) +
                       " bytes, loaded into a fresh instance, saves again byte for byte");
}

Outcome oddStreams(Session& s) {
  if (!s.instance(44100, false)->state) return Outcome::skip("the plug-in has no state extension");
  std::vector<uint8_t> saved;
  {
    auto a = instanceWithRandomState(s);
    saved = savedState(*a, "saving");
  }
  const std::vector<uint8_t> fresh = savedState(*s.instance(44100, false), "saving a fresh instance's state");
  const size_t n = saved.size();
  std::vector<std::string> faults;

  // A byte per read, the rest of each read's buffer filled one way and the
  // other: a plug-in must go by what each read says it delivered.
  for (int fill : {0x00, 0xFF}) {
    const std::string what = "a stream giving one byte per read (the rest of each read's buffer "
                             "filled with " + std::to_string(fill) + ")";
    step("loading from " + what);
    StateStream trickle(saved);
    trickle.mostPerCall = 1;
    trickle.undeliveredFill = fill;
    const Restore slow = restoreInto(s, trickle);
    std::string problem;
    if (!slow.taken) problem = "the load answered false";
    else if (std::string d = firstDifference(saved, slow.after); !d.empty()) problem = "it loads another state: " + d;
    if (!problem.empty()) {
      faults.push_back(what + ": " + problem);
      break;
    }
  }

  // Streams that end early: whatever the plug-in answers, a state it says it
  // took must not depend on bytes that never came. The same stream loaded
  // into two instances, the bytes it could not deliver filled differently.
  struct Short {
    std::string what;
    size_t length;
  };
  std::vector<Short> shorts = {{"an empty stream", 0}};
  if (n >= 2) shorts.push_back({"the first half of the state (" + std::to_string(n / 2) + " of " +
                                    std::to_string(n) + " bytes)", n / 2});
  if (n >= 1) shorts.push_back({"the state less its last byte", n - 1});
  int refusals = 0;
  for (const Short& c : shorts) {
    Restore filled[2];
    const int fills[2] = {0x00, 0xFF};
    for (int k = 0; k < 2; ++k) {
      step("loading " + c.what + ", the rest filled with " + std::to_string(fills[k]));
      StateStream stream(std::vector<uint8_t>(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(c.length)));
      stream.undeliveredFill = fills[k];
      filled[k] = restoreInto(s, stream);
    }
    if (filled[0].taken && filled[1].taken && filled[0].after != filled[1].after) {
      faults.push_back(c.what + ": the load reports success, but the state it leaves depends on "
                       "what the stream left in the bytes it never delivered (the plug-in took "
                       "bytes that never came)");
      continue;
    }
    if (!filled[0].taken) ++refusals;
    if (s.ownPlugin && (filled[0].taken || filled[0].after != fresh))
      faults.push_back(c.what + ": the effect takes only a whole state, yet the load answered " +
                       answer(filled[0].taken) + " and left " +
                       (filled[0].after == fresh ? "the state as it was" : "another state"));
  }

  // A stream that fails: part-way, and at once.
  for (size_t from : {n / 2, size_t(0)}) {
    const std::string what = "a stream failing from byte " + std::to_string(from);
    step("loading " + what);
    StateStream failing(saved);
    failing.failsFrom = from;
    const Restore r = restoreInto(s, failing);
    if (r.taken && n > 0) faults.push_back(what + ": the load is reported as success");
    else if (s.ownPlugin && r.after != fresh)
      faults.push_back(what + ": the refused load changes the state: " + firstDifference(fresh, r.after));
  }
  return Outcome::of(faults, "one byte per read loads exactly; " + std::to_string(shorts.size()) +
                                 " short streams (" + std::to_string(refusals) +
                                 " refused) take no byte that never came; failing streams are "
                                 "refused" + std::string(s.ownPlugin ? " and leave the state as it was" : ""));
}

}  // namespace

std::vector<Row> stateChecks(const Session&) {
  return {
      {"state round trip",
       "a state of random settings, loaded into a fresh instance, saves again byte for byte",
       stateRoundTrip},
      {"short, empty, failing and one-byte-at-a-time streams",
       "a state delivered a byte per read loads exactly; an empty, a truncated or a failing "
       "stream harms nothing, a failing one is not reported as taken, and no load takes bytes "
       "the stream never delivered",
       oddStreams},
  };
}

}  // namespace tarnwick::validator::clap
