// The supervisor runs the checks in a process that holds the plug-in for the
// run, and each check there in a process of its own: a check that crashes,
// hangs, throws or ends its process fails alone, with the step it was at, and
// the run goes on. Checks that run in the session keep their effects for the
// later checks; the others' effects stay in their process, and none reach
// the supervisor's.
#include <gtest/gtest.h>

#include <algorithm>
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

// No check runs in the supervisor's own process: the session runs them, the
// checks that keep their effects in itself and the others in children of its
// own, and reports each; an exit by the plug-in is a failure like a crash. An
// end of the session itself (here without exit handlers, as a plug-in may end
// it) fails its check and stops the run; the summary still comes. (One
// supervisor in this program: on Windows its children run it again.)
TEST(SupervisorTest, ACrashAHangAThrowOrAnExitFailsOnlyItsCheck) {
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
      {"exit", "",
       []() -> Outcome {
         step("giving up");
         std::exit(0);
       }},
      {"use the fact and change it", "",
       [&] {
         if (fact != 42) return Outcome::fail("forgot it");
         fact = 1;
         return Outcome::pass("knew it");
       }},
      {"end the session", "",
       []() -> Outcome {
         step("ending it");
         std::_Exit(3);
       },
       Isolation::ThisProcess},
      {"never run", "", [] { return Outcome::pass(); }},
  };
  supervisor.runChecks([&] {
    for (const Check& check : checks) supervisor.run(check);
  });
  const bool allPassed = supervisor.finish();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::vector<CheckResult>& results = supervisor.results().checks;

  ASSERT_EQ(results.size(), 7u) << out;
  EXPECT_EQ(results[0].outcome.kind, Outcome::Pass);
  EXPECT_EQ(results[1].outcome.kind, Outcome::Fail);
  EXPECT_EQ(results[1].outcome.text.rfind("the plug-in crashed (", 0), 0u)
      << results[1].outcome.text;
  EXPECT_NE(results[1].outcome.text.find(") (at: reading past a block)"), std::string::npos)
      << results[1].outcome.text;
  EXPECT_EQ(results[2].outcome.text, "the check did not finish within 2 s (at: waiting for ever)");
  EXPECT_EQ(results[3].outcome.text, "the check stopped: out of ideas");
  EXPECT_EQ(results[4].outcome.text,
            "the plug-in ended the process (it called exit) (at: giving up)");
  EXPECT_EQ(results[5].outcome.kind, Outcome::Pass) << results[5].outcome.text;
  EXPECT_EQ(results[6].outcome.text,
            "the plug-in ended the process with exit status 3 (at: ending it)");
  EXPECT_FALSE(results[6].seconds.has_value());
  EXPECT_TRUE(supervisor.results().stopped);
  EXPECT_EQ(fact, 0) << "a check ran in the supervisor's own process";
  EXPECT_FALSE(allPassed);
  EXPECT_NE(out.find("PASS  use the fact and change it: knew it\n"), std::string::npos) << out;
  const std::string end =
      "FAIL  end the session: the plug-in ended the process with exit status 3 (at: ending it)\n"
      "the subject: 7 checks, 2 passed, 5 failed, 0 skipped, 0 warnings (seed 7); validation "
      "stopped\n";
  EXPECT_EQ(out.substr(out.size() - std::min(out.size(), end.size())), end) << out;
}

}  // namespace
}  // namespace tarnwick::validator
