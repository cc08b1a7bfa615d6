/*
 * Checks that a CLAP plug-in's state survives saving and loading, and what it makes of faulty
 * streams. Both checks save an instance with random settings and load the bytes into fresh
 * instances through restoreInto, which saves again so that the bytes can be compared. The random
 * values come from the session's own sequence. A save that fails is thrown as an exception, while
 * a load that is refused comes back as a value to be judged.
 */
#include <cstring>

#include "core/state_block.h"
#include "validator/clap/checks.h"
#include "validator/odd_streams.h"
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
  // 64 frames in blocks of 64 make a single call, and with every event at frame 0 the list needs
  // no sorting. The values reach the plug-in only through this call, so it must come before the
  // save.
  s.process(*p, 44100, false, 64, 64, Signal{}, position, &events);
  return p;
}

// A state as a stream delivers it, loaded into a fresh inactive instance.
Restore restoreInto(Session& s, const host::ByteStream& faults) {
  auto p = s.instance(44100, false);
  StateStream stream;
  // Assigns only the base part, so the bytes and faults are taken over while the rest of the CLAP
  // stream stays as constructed.
  static_cast<host::ByteStream&>(stream) = faults;
  Restore r;
  r.taken = p->loadState(stream);
  r.answer = r.taken ? "true" : "false";
  // Saved even after a refused load, to show what the refusal left behind.
  r.after = savedState(*p, "saving after the load");
  return r;
}

Outcome stateRoundTrip(Session& s) {
  if (!s.instance(44100, false)->state) return Outcome::skip("the plug-in has no state extension");
  auto a = instanceWithRandomState(s);
  step("saving the state");
  const std::vector<uint8_t> saved = savedState(*a, "saving");
  // Only our own effect has a known state size; another plug-in's may be of any length.
  if (s.ownPlugin && saved.size() != core::kStateBlockSize)
    return Outcome::fail("the state has " + std::to_string(saved.size()) +
                         " bytes where the effect's has " + std::to_string(core::kStateBlockSize));
  step("loading it into a fresh instance");
  const Restore r = restoreInto(s, host::ByteStream(saved));
  if (!r.taken) return Outcome::fail("loading its own state answered false");
  const std::string difference = firstDifference(saved, r.after);
  if (!difference.empty())
    return Outcome::fail("save, load into a fresh instance, save again: " + difference);
  return Outcome::pass("a state of " + std::to_string(saved.size()) +
                       " bytes, loaded into a fresh instance, saves again byte for byte");
}

Outcome oddStreams(Session& s) {
  if (!s.instance(44100, false)->state) return Outcome::skip("the plug-in has no state extension");
  std::vector<uint8_t> saved;
  {
    // The scope frees this instance before any restore begins.
    auto a = instanceWithRandomState(s);
    saved = savedState(*a, "saving");
  }
  const std::vector<uint8_t> fresh =
      savedState(*s.instance(44100, false), "saving a fresh instance's state");
  // Each stream gets an instance of its own, so what one fault leaves behind cannot colour the
  // next result.
  return validator::oddStreams(saved, fresh, s.ownPlugin, [&s](const host::ByteStream& faults) {
    return restoreInto(s, faults);
  });
}

}  // namespace

std::vector<Row> stateChecks(const Session&) {
  return {
      {"state round trip",
       "a state of random settings, loaded into a fresh instance, saves again byte for byte",
       stateRoundTrip},
      {"short, empty, failing and one-byte-at-a-time streams",
       "a state delivered a byte per read restores exactly; an empty, a truncated or a failing "
       "stream harms nothing, a failing one is not reported as taken, and no restore takes bytes "
       "the stream never delivered",
       oddStreams},
  };
}

}  // namespace tarnwick::validator::clap
