/*
 * Checks that a plug-in's state survives saving and restoring, and how it takes faulty streams.
 * Both checks save an instance with random parameter values and restore into instances set up but
 * not started. Exceptions from making an instance or saving leave the check functions uncaught.
 */
#include <cstring>

#include "core/state_block.h"
#include "validator/odd_streams.h"
#include "validator/supervisor.h"
#include "validator/vst3/checks.h"

namespace tarnwick::validator::vst3 {
namespace {

using host::vst3::resultText;

// An instance whose state is of the check's making, not only the defaults:
// every parameter a host may set given a random value in one process call.
std::unique_ptr<Vst3Instance> instanceWithRandomState(Session& s) {
  auto p = s.instance();
  ParameterChanges changes;
  for (const ParameterInfo& info : s.writableParameters())
    changes.add(info.id, {{0, s.random.uniform()}});
  int64_t position = 0;
  step("setting every parameter in a process call");
  // 64 frames in blocks of 64 make a single call, which carries every change at frame 0.
  s.process(*p, 44100, false, 64, 64, Signal{}, position, &changes);
  return p;
}

Outcome stateRoundTrip(Session& s) {
  auto a = instanceWithRandomState(s);
  step("saving the state");
  const std::vector<uint8_t> saved = savedState(*a, "saving");
  // Only our own effect has a known state size; another plug-in's may be anything.
  if (s.ownPlugin && saved.size() != core::kStateBlockSize)
    return Outcome::fail("the state has " + std::to_string(saved.size()) +
                         " bytes where the effect's has " + std::to_string(core::kStateBlockSize));
  auto b = s.instance(44100, false, false);
  MemoryStream stream(saved);
  step("restoring it into a fresh instance");
  const v3_result restored = b->setState(stream);
  if (restored != V3_OK)
    return Outcome::fail("restoring its own state answered " + resultText(restored));
  step("saving again");
  const std::string difference = firstDifference(saved, savedState(*b, "saving again"));
  if (!difference.empty())
    return Outcome::fail("save, restore into a fresh instance, save again: " + difference);
  return Outcome::pass("a state of " + std::to_string(saved.size()) +
                       " bytes, restored into a fresh instance, saves again byte for byte");
}

Outcome oddStreams(Session& s) {
  std::vector<uint8_t> saved;
  {
    // The inner block ends this instance before the next ones are made; only its bytes are kept.
    auto a = instanceWithRandomState(s);
    saved = savedState(*a, "saving");
  }
  const std::vector<uint8_t> fresh =
      savedState(*s.instance(44100, false, false), "saving a fresh instance's state");
  // Called with a stream to try, it restores into a new instance, so one restore cannot colour the
  // next.
  return validator::oddStreams(saved, fresh, s.ownPlugin, [&s](const host::ByteStream& faults) {
    auto p = s.instance(44100, false, false);
    MemoryStream stream;
    // Only the ByteStream part is replaced, so setState() still gets a MemoryStream, now with the
    // given content and faults.
    static_cast<host::ByteStream&>(stream) = faults;
    Restore r;
    const v3_result answer = p->setState(stream);
    r.taken = answer == V3_OK;
    r.answer = resultText(answer);
    // Saved even after a refusal, so what a refused restore left behind can be judged too.
    r.after = savedState(*p, "saving after the restore");
    return r;
  });
}

}  // namespace

// The session is not read, so the rows can be listed without a module.
std::vector<Row> stateChecks(const Session&) {
  return {
      {"state round trip",
       "a state of random settings, restored into a fresh instance, saves again byte for byte",
       stateRoundTrip},
      {"short, empty, failing and one-byte-at-a-time streams",
       "a state delivered a byte per read restores exactly; an empty, a truncated or a failing "
       "stream harms nothing, a failing one is not reported as taken, and no restore takes bytes "
       "the stream never delivered",
       oddStreams},
  };
}

}  // namespace tarnwick::validator::vst3
