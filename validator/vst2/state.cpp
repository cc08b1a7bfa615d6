/*
 * Checks that a VST2 plug-in's state survives saving and restoring, and that malformed blocks do
 * no harm. The round trip sets random values, saves, scrambles, restores and saves again, then
 * compares the two saves as bytes; a plug-in without state blocks goes through the same steps with
 * its parameter values as the bytes. The bad-block check loads one odd block after another into a
 * single instance and probes values, texts and audio after each. For the own plug-in, blocks are
 * also compared with a model that was given the same values or blocks.
 */
#include <cstring>
#include <limits>

#include "host/guarded_memory.h"
#include "validator/supervisor.h"
#include "validator/vst2/checks.h"
#include "validator/vst2/own_plugin.h"

namespace tarnwick::validator::vst2 {
namespace {

std::vector<uint8_t> valueBytes(const std::vector<float>& values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(float));
  // An empty vector's data() may be null, which memcpy must not be given even for a size of zero.
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

Outcome stateRoundTrip(Session& s, bool preset) {
  auto p = s.instance(44100, 512, false, false);
  // Start from a state of our making, not only the defaults.
  own::Model model;
  for (int32_t i = 0; i < s.walkedParams; ++i) {
    const float value = static_cast<float>(s.random.uniform());
    p->setParameter(i, value);
    model.set(i, value);
  }
  const bool chunks = s.chunks;
  auto save = [&](std::string& problem) {
    return chunks ? p->getChunk(preset, &problem) : valueBytes(s.values(*p));
  };
  std::string problem;
  const std::vector<uint8_t> saved = save(problem);
  // No bytes means a failed save only for blocks; a plug-in without parameters rightly gives an
  // empty list of values.
  if (saved.empty() && chunks) return Outcome::fail(problem);
  if (s.ownPlugin && chunks) {
    std::string difference = firstDifference(model.state(), saved);
    if (!difference.empty())
      return Outcome::fail("the saved block is not the effect's for the values set: " + difference);
  }
  // Read back before the scramble below, and not taken from the numbers set above, since the
  // plug-in may have rounded them; the restore has to write what was saved.
  const std::vector<float> values = s.values(*p);
  // Moves the settings away from the saved ones, so that a restore that does nothing shows up as a
  // difference in the second save.
  for (int32_t i = 0; i < s.walkedParams; ++i)
    p->setParameter(i, static_cast<float>(s.random.uniform()));
  if (chunks) {
    p->setChunk(saved.data(), saved.size(), preset);
  } else {
    for (int32_t i = 0; i < s.walkedParams; ++i) p->setParameter(i, values[static_cast<size_t>(i)]);
  }
  const std::vector<uint8_t> again = save(problem);
  if (again.empty() && chunks) return Outcome::fail("after the restore: " + problem);
  // Bytes, not parameter values: a plug-in may keep a setting in its state
  // only as far as it means something (a switch as on or off).
  std::string difference = firstDifference(saved, again);
  if (!difference.empty()) return Outcome::fail("save, restore, save again: " + difference);
  return Outcome::pass(std::string(chunks ? "state block" : "parameter values") + " of " +
                       counted(static_cast<int64_t>(saved.size()), "byte", "bytes") +
                       " comes back byte for byte");
}

Outcome badStateBlocks(Session& s) {
  if (!s.chunks) return Outcome::skip("the plug-in's state is its parameter values, not a block");
  auto p = s.instance(44100, 512);
  std::string problem;
  const std::vector<uint8_t> good = p->getChunk(false, &problem);
  if (good.empty()) return Outcome::fail(problem);
  const size_t n = good.size();
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  auto randomBytes = [&](size_t size) {
    std::vector<uint8_t> b(size);
    for (auto& x : b) x = static_cast<uint8_t>(s.random.next());
    return b;
  };
  cases.push_back({"an empty block", {}});
  cases.push_back({"a 1-byte block", randomBytes(1)});
  cases.push_back({"a 3-byte block", randomBytes(3)});
  // With a block of one byte this would only repeat the empty block.
  if (n > 1)
    cases.push_back({"the saved block less its last byte", {good.begin(), good.end() - 1}});
  // At 2 bytes, half the block is 1 byte, the same as the case above; from 3 bytes on the two
  // differ.
  if (n > 2)
    cases.push_back({"the first half of the saved block",
                     {good.begin(), good.begin() + static_cast<long>(n / 2)}});
  cases.push_back({"random bytes of the right size", randomBytes(n)});
  cases.push_back({"a block of all ones", std::vector<uint8_t>(n, 0xFF)});
  {
    std::vector<uint8_t> nan(n);
    const float q = std::numeric_limits<float>::quiet_NaN();
    // The bound keeps each 4-byte copy inside the block. For 10 bytes it writes at 0 and 4, and
    // the last two bytes stay zero.
    for (size_t i = 0; i + 4 <= n; i += 4) std::memcpy(&nan[i], &q, 4);
    cases.push_back({"a block of NaN floats", nan});
    std::vector<uint8_t> inf(n);
    const float f = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i + 4 <= n; i += 4) std::memcpy(&inf[i], &f, 4);
    cases.push_back({"a block of infinite floats", inf});
  }
  cases.push_back({"random bytes of twice the size", randomBytes(2 * n)});
  int64_t position = 0;
  std::vector<std::string> kept;
  own::Model model;
  for (const Case& c : cases) {
    step(c.name);
    // Right before an unreadable page: a read past the block's end faults and
    // is reported as this check's crash.
    host::GuardedBlock block(c.bytes.size());
    if (!block.valid()) return Outcome::fail("the validator could not get guarded memory");
    if (!c.bytes.empty()) std::memcpy(block.data(), c.bytes.data(), c.bytes.size());
    p->setChunk(block.data(), c.bytes.size(), false);
    if (s.ownPlugin) {
      // The model takes the same blocks in the same order as the instance, so settings that
      // outlast a bad block must match as well.
      model.restore(c.bytes);
      std::string difference = firstDifference(model.state(), p->getChunk(false, &problem));
      if (!difference.empty())
        return Outcome::fail("after " + c.name + ", the state is not the effect's: " + difference);
    }
    // The values a bad block leaves are the plug-in's business (it may keep
    // what the host gave it); that it answers sanely afterwards is not.
    int outside = 0;
    for (int32_t i = 0; i < s.walkedParams; ++i) {
      const float v = p->getParameter(i);
      // Written as a negated range so that NaN, which fails both comparisons, counts as outside.
      if (!(v >= 0.0f && v <= 1.0f)) ++outside;
      host::vst2::TextReply display = p->parameterDisplay(i);
      if (!display.ok())
        return Outcome::fail("after " + c.name + ", the display of parameter " + std::to_string(i) +
                             ": " + display.problem());
    }
    if (outside > 0)
      kept.push_back(c.name + " leaves " + std::to_string(outside) + " outside 0 to 1");
    // Four blocks of 512 frames through the instance the block has just been loaded into. The
    // position carries over, so the signal runs on from case to case.
    ProcessStats stats = processSignal(*p, false, 2048, 512, Signal{}, position);
    std::string trouble = stats.problems(s.bound);
    if (!trouble.empty()) return Outcome::fail("after " + c.name + ": " + trouble);
  }
  // Same instance, after all the bad blocks: the good state has to come back whole, whatever they
  // left behind.
  p->setChunk(good.data(), good.size(), false);
  std::string difference = firstDifference(good, p->getChunk(false, &problem));
  if (!difference.empty())
    return Outcome::fail("restoring the good block after the bad ones: " + difference);
  std::string note;
  for (const std::string& k : kept) note += (note.empty() ? "; parameter values: " : ", ") + k;
  return Outcome::pass(std::to_string(cases.size()) +
                       " bad, short and long blocks (short ones against an unreadable page) taken "
                       "without a read past their end; texts and processing sane afterwards" +
                       note);
}

}  // namespace

std::vector<Row> stateChecks(const Session&) {
  return {
      {"state save, change, restore, save again (bank)",
       "a saved bank state, restored over other settings, saves again byte for byte",
       [](Session& s) { return stateRoundTrip(s, false); }},
      {"state save, change, restore, save again (program)",
       "a saved program state, restored over other settings, saves again byte for byte",
       [](Session& s) { return stateRoundTrip(s, true); }},
      {"bad and short state blocks",
       "bad, short and long state blocks are taken without a read past their end, and texts "
       "and processing stay sane",
       badStateBlocks},
  };
}

}  // namespace tarnwick::validator::vst2
