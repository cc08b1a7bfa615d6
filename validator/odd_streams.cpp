#include "validator/odd_streams.h"

#include "validator/supervisor.h"
#include "validator/words.h"

namespace tarnwick::validator {

Outcome oddStreams(const std::vector<uint8_t>& saved, const std::vector<uint8_t>& fresh,
                   bool ownPlugin, const RestoreFrom& restore) {
  const size_t n = saved.size();
  std::vector<std::string> faults;

  // A byte per read, the rest of each read's buffer filled one way and the
  // other: a plug-in must go by what each read says it delivered.
  for (int fill : {0x00, 0xFF}) {
    const std::string what =
        "a stream giving one byte per read (the rest of each read's buffer "
        "filled with " +
        std::to_string(fill) + ")";
    step("restoring from " + what);
    host::ByteStream trickle(saved);
    trickle.mostPerCall = 1;
    trickle.undeliveredFill = fill;
    const Restore slow = restore(trickle);
    std::string problem;
    if (!slow.taken)
      problem = "the restore answered " + slow.answer;
    else if (std::string d = firstDifference(saved, slow.after); !d.empty())
      problem = "it restores another state: " + d;
    if (!problem.empty()) {
      faults.push_back(what + ": " + problem);
      break;
    }
  }

  // Streams that end early: whatever the plug-in answers, a state it says it
  // took must not depend on bytes that never came. The same stream restored
  // into two instances, the bytes it could not deliver filled differently.
  struct Short {
    std::string what;
    size_t length;
  };
  std::vector<Short> shorts = {{"an empty stream", 0}};
  if (n >= 2)
    shorts.push_back({"the first half of the state (" + std::to_string(n / 2) + " of " +
                          std::to_string(n) + " bytes)",
                      n / 2});
  if (n >= 1) shorts.push_back({"the state less its last byte", n - 1});
  int refusals = 0;
  for (const Short& c : shorts) {
    Restore filled[2];
    const int fills[2] = {0x00, 0xFF};
    for (int k = 0; k < 2; ++k) {
      step("restoring " + c.what + ", the rest filled with " + std::to_string(fills[k]));
      host::ByteStream stream(std::vector<uint8_t>(
          saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(c.length)));
      stream.undeliveredFill = fills[k];
      filled[k] = restore(stream);
    }
    if (filled[0].taken && filled[1].taken && filled[0].after != filled[1].after) {
      faults.push_back(c.what +
                       ": the restore reports success, but the state it leaves depends on "
                       "what the stream left in the bytes it never delivered (the plug-in took "
                       "bytes that never came)");
      continue;
    }
    if (!filled[0].taken) ++refusals;
    if (ownPlugin && (filled[0].taken || filled[0].after != fresh))
      faults.push_back(c.what + ": the effect takes only a whole state, yet the restore answered " +
                       filled[0].answer + " and left " +
                       (filled[0].after == fresh ? "the state as it was" : "another state"));
  }

  // A stream that fails: part-way, and at once.
  for (size_t from : {n / 2, size_t(0)}) {
    const std::string what = "a stream failing from byte " + std::to_string(from);
    step("restoring " + what);
    host::ByteStream failing(saved);
    failing.failsFrom = from;
    const Restore r = restore(failing);
    if (r.taken && n > 0)
      faults.push_back(what + ": the restore is reported as success");
    else if (ownPlugin && r.after != fresh)
      faults.push_back(
          what + ": the refused restore changes the state: " + firstDifference(fresh, r.after));
  }
  return Outcome::of(faults, "one byte per read restores exactly; " +
                                 std::to_string(shorts.size()) + " short streams (" +
                                 std::to_string(refusals) +
                                 " refused) take no byte that never came; failing streams are "
                                 "refused" +
                                 std::string(ownPlugin ? " and leave the state as it was" : ""));
}

}  // namespace tarnwick::validator
