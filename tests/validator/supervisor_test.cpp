// The supervisor runs each check in a process of its own: a check that
// crashes, hangs or throws fails alone, with the step it was at, and the run
// goes on. Checks that run in the validator's own process keep their effects
// for the later checks; the others' effects stay in their process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "host/guarded_memory.h"
#include "validator/supervisor.h"

namespace tarnwick::validator {
namespace {

// On Windows the supervisor starts this program again, with its command line
// and the hidden option, to run one check; this test then runs again in that
// process, as far as that check.
std::string childRole() {
#ifdef _WIN32
  const std::string prefix = std::string(kChildCheckOption) + "=";
  for (int i = 1; i < __argc; ++i)
    if (std::string(__argv[i]).rfind(prefix, 0) == 0) return __argv[i] + prefix.size();
#endif
  return {};
}

Outcome readPastABlock() {
  step("reading past a block");
  host::GuardedBlock block(0);
  return Outcome::pass(std::to_string(*static_cast<volatile unsigned char*>(block.data())));
}

Outcome hang() {
  step("waiting for ever");
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST(SupervisorTest, ACrashAHangOrAThrowFailsOnlyItsCheck) {
  SupervisorSettings settings;
  settings.subject = "the subject";
  settings.seed = 7;
  settings.timeoutSeconds = 2;
  settings.childRole = childRole();
  ::testing::internal::CaptureStdout();
  Supervisor supervisor(settings);
  int fact = 0;
  const Check checks[] = {
      {"learn a fact", "",
       [&] {
         fact = 42;
         return Outcome::pass();
       },
       Isolation::ThisProcess},
      {"crash", "", readPastABlock},
      {"hang", "", hang},
      {"throw", "", []() -> Outcome { throw std::runtime_error("out of ideas"); }},
      {"use the fact and change it", "",
       [&] {
         if (fact != 42) return Outcome::fail("forgot it");
         fact = 1;
         return Outcome::pass("knew it");
       }},
  };
  std::vector<Outcome> outcomes;
  for (const Check& check : checks) outcomes.push_back(supervisor.run(check));
  const bool allPassed = supervisor.finish();
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(outcomes[0].kind, Outcome::Pass);
  EXPECT_EQ(outcomes[1].kind, Outcome::Fail);
  EXPECT_EQ(outcomes[1].text.rfind("the plug-in crashed (", 0), 0u) << outcomes[1].text;
  EXPECT_NE(outcomes[1].text.find(") (at: reading past a block)"), std::string::npos)
      << outcomes[1].text;
  EXPECT_EQ(outcomes[2].kind, Outcome::Fail);
  EXPECT_EQ(outcomes[2].text, "the plug-in did not return within 2 s (at: waiting for ever)");
  EXPECT_EQ(outcomes[3].kind, Outcome::Fail);
  EXPECT_EQ(outcomes[3].text, "the check stopped: out of ideas");
  EXPECT_EQ(outcomes[4].kind, Outcome::Pass) << outcomes[4].text;
  EXPECT_EQ(fact, 42) << "a check in a child process changed the validator's own state";
  EXPECT_FALSE(allPassed);
  EXPECT_NE(out.find("PASS  use the fact and change it: knew it\n"), std::string::npos) << out;
  EXPECT_NE(out.find("the subject: 5 checks, 2 passed, 3 failed, 0 skipped (seed 7)\n"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace tarnwick::validator
