// Each check's random choices come from the run's seed and its own name: a
// table that gains checks, or loses them, leaves every other check's draws
// as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "validator/random.h"
#include "validator/settings.h"
#include "validator/table.h"

namespace tarnwick::validator {
namespace {

struct DrawingSession {
  Settings settings;
  Random random{0};
  void beginCheck(std::string_view name) { random = Random::forCheck(settings.seed, name); }
};

using DrawingRow = Row<DrawingSession>;

// Each check passes with its first three draws as its detail.
Outcome draws(DrawingSession& s) {
  std::string text;
  for (int i = 0; i < 3; ++i) text += std::to_string(s.random.next()) + " ";
  return Outcome::pass(text);
}

std::vector<DrawingRow> early(const DrawingSession&) { return {{"an added check", "", draws}}; }
std::vector<DrawingRow> later(const DrawingSession&) {
  return {{"events at offsets", "", draws}, {"state round trip", "", draws}};
}

std::vector<std::string> detailsOf(DrawingSession& s,
                                   std::initializer_list<Section<DrawingSession>> sections,
                                   const std::string& name) {
  std::vector<std::string> details;
  for (const Check& check : tableOf(s, sections))
    if (check.name == name) details.push_back(check.run().text);
  return details;
}

TEST(CheckSeedsTest, ACheckDrawsTheSameWhateverChecksRunBesideIt) {
  DrawingSession s;
  s.settings.seed = 12345;
  const std::vector<std::string> alone = detailsOf(s, {later}, "state round trip");
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(detailsOf(s, {early, later}, "state round trip"), alone);
  // Run after another check, or again, it starts its sequence afresh.
  DrawingSession again;
  again.settings.seed = 12345;
  std::vector<Check> table = tableOf(again, {later, early});
  for (const Check& check : table) check.run();
  EXPECT_EQ(table[1].run().text, alone[0]);

  // Another seed, or another name, gives other draws.
  EXPECT_NE(detailsOf(s, {later}, "events at offsets"), alone);
  s.settings.seed = 12346;
  EXPECT_NE(detailsOf(s, {later}, "state round trip"), alone);
}

TEST(CheckSeedsTest, ASeedIsTheNamesHashAddedToTheRunsSeedAndMixed) {
  // 64-bit FNV-1a of the name plus the seed, through splitmix64: integer
  // arithmetic only, so the value holds on every build and a seed and a
  // name repeat a check anywhere.
  EXPECT_EQ(Random::checkSeed(7, "parameter fuzzing"), 17645204186124786556ull);
  EXPECT_NE(Random::checkSeed(7, "parameter fuzzinG"), Random::checkSeed(7, "parameter fuzzing"));
}

}  // namespace
}  // namespace tarnwick::validator
