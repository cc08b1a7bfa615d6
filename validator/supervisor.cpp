#include "validator/supervisor.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tarnwick::validator {
namespace {

using platform::nowNs;

// What the crash guards and the watchdog report, in fixed storage: they may
// run when the process is in any state.
char gCheck[256] = "starting";
char gStep[256];
std::atomic<int64_t> gDeadlineNs{0};  // for a check in this process; 0: none
double gTimeoutSeconds = 0;
// In a child process, steps go to the parent as well.
bool gStepsToParent = false;

void copyInto(char* dst, size_t size, const std::string& text) {
  std::snprintf(dst, size, "%s", text.c_str());
}

void timeoutText(char* text, size_t size) {
  std::snprintf(text, size, "the plug-in did not return within %.0f s", gTimeoutSeconds);
}

[[noreturn]] void stopOnCrash(const char* reason) { Report::stop(gCheck, reason, gStep); }

void watchdog(const std::atomic<bool>& running) {
  while (running) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int64_t deadline = gDeadlineNs.load();
    if (deadline != 0 && nowNs() > deadline) {
      char reason[96];
      timeoutText(reason, sizeof reason);
      stopOnCrash(reason);
    }
  }
}

// A child's findings travel as records: a tag, the text's length, a colon
// and the text. The tag is 'S' for a step, or the outcome's kind as a digit.
constexpr char kStepTag = 'S';

std::string record(char tag, const std::string& text) {
  return tag + std::to_string(text.size()) + ':' + text;
}

class ChildFindings {
 public:
  void receive(const char* bytes, size_t size) {
    pending_.append(bytes, size);
    for (;;) {
      const size_t colon = pending_.find(':');
      if (colon == std::string::npos) return;
      const size_t length = std::strtoul(pending_.c_str() + 1, nullptr, 10);
      if (pending_.size() < colon + 1 + length) return;
      const char tag = pending_[0];
      std::string text = pending_.substr(colon + 1, length);
      pending_.erase(0, colon + 1 + length);
      if (tag == kStepTag) {
        step = std::move(text);
      } else {
        outcome = {static_cast<Outcome::Kind>(tag - '0'), std::move(text)};
        hasOutcome = true;
      }
    }
  }

  std::string step;
  bool hasOutcome = false;
  Outcome outcome;

 private:
  std::string pending_;
};

Outcome runCaught(const Check& check) {
  try {
    return check.run();
  } catch (const std::exception& e) {
    return Outcome::fail(std::string("the check stopped: ") + e.what());
  }
}

// The end of a child process: its outcome to the parent, and no exit handlers.
[[noreturn]] void reportToParentAndEnd(const Outcome& outcome) {
  platform::sendToParent(record(static_cast<char>('0' + outcome.kind), outcome.text));
  std::fflush(stdout);
  std::fflush(stderr);
  platform::endProcess(0);
}

[[noreturn]] void runAsChild(const Check& check) {
  gStepsToParent = true;
  reportToParentAndEnd(runCaught(check));
}

}  // namespace

Supervisor::Supervisor(const SupervisorSettings& settings)
    : report_(Results{settings.subject, settings.format, std::nullopt, settings.seed, settings.quick, {}, false}),
      seed_(settings.seed),
      timeoutSeconds_(settings.timeoutSeconds),
      childProcesses_(settings.childProcesses) {
  gTimeoutSeconds = settings.timeoutSeconds;
  if (!settings.childRole.empty()) {
    if (!platform::ChildRole::parse(settings.childRole, role_))
      throw std::invalid_argument("not a child role: " + settings.childRole);
    startedChild_ = true;
    seed_ = role_.seed;
    platform::openChannel(role_.channel);
    // The parent times this process and reports how it ended.
    platform::guardStartedChild();
    return;
  }
  platform::guardThisProcess(stopOnCrash);
  if (timeoutSeconds_ > 0) watchdog_ = std::thread(watchdog, std::cref(running_));
}

Supervisor::~Supervisor() {
  running_ = false;
  if (watchdog_.joinable()) watchdog_.join();
}

void Supervisor::announce(const std::string& line) {
  if (startedChild_) return;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

Outcome Supervisor::run(const Check& check) {
  if (startedChild_) return runAsStartedChild(check);
  copyInto(gCheck, sizeof gCheck, check.name);
  gStep[0] = '\0';
  report_.begin(check.name);
  const int64_t started = nowNs();
  const int64_t deadline = timeoutSeconds_ > 0 ? started + static_cast<int64_t>(timeoutSeconds_ * 1e9) : 0;
  Outcome outcome = check.isolation == Isolation::ChildProcess && childProcesses_
                        ? runInChild(check, deadline)
                        : runHere(check, deadline);
  gStep[0] = '\0';
  report_.add(check.name, outcome, static_cast<double>(nowNs() - started) * 1e-9);
  return outcome;
}

// The watchdog times a check that runs here.
Outcome Supervisor::runHere(const Check& check, int64_t deadlineNs) {
  gDeadlineNs = deadlineNs;
  Outcome outcome = runCaught(check);
  gDeadlineNs = 0;
  return outcome;
}

Outcome Supervisor::runInChild(const Check& check, int64_t deadlineNs) {
  platform::ChildRole role;
  role.check = childChecks_++;
  role.seed = seed_;
  ChildFindings findings;
  const platform::ChildEnd end = platform::runChild(
      [&] { runAsChild(check); }, role, deadlineNs,
      [&](const char* bytes, size_t size) { findings.receive(bytes, size); });
  const std::string where = findings.step.empty() ? "" : " (at: " + findings.step + ")";
  switch (end.kind) {
    case platform::ChildEnd::NotStarted:
      return runHere(check, deadlineNs);
    case platform::ChildEnd::TimedOut: {
      char reason[96];
      timeoutText(reason, sizeof reason);
      return Outcome::fail(reason + where);
    }
    case platform::ChildEnd::Crashed:
      return Outcome::fail(end.crash + where);
    case platform::ChildEnd::Exited:
      break;
  }
  if (!findings.hasOutcome || end.status != 0)
    return Outcome::fail("the check's process ended without a result (status " +
                         std::to_string(end.status) + ")" + where);
  return findings.outcome;
}

Outcome Supervisor::runAsStartedChild(const Check& check) {
  if (check.isolation == Isolation::ThisProcess) {
    Outcome outcome = runCaught(check);
    if (outcome.kind == Outcome::Fail)
      reportToParentAndEnd(Outcome::fail("the check's process could not get ready: " + check.name +
                                         ": " + outcome.text));
    return outcome;
  }
  if (childChecks_++ != role_.check) return Outcome::skip("runs in another process");
  runAsChild(check);
}

bool Supervisor::finish() {
  if (startedChild_)
    reportToParentAndEnd(Outcome::fail("the check's process found no check " +
                                       std::to_string(role_.check)));
  report_.summary();
  return report_.failed() == 0;
}

void step(const std::string& what) {
  copyInto(gStep, sizeof gStep, what);
  Report::noteStep(what);
  if (gStepsToParent) platform::sendToParent(record(kStepTag, what));
}

std::string platform::ChildRole::text() const {
  return std::to_string(check) + ':' + std::to_string(seed) + ':' + std::to_string(channel);
}

bool platform::ChildRole::parse(const std::string& text, ChildRole& role) {
  unsigned long long seed = 0, channel = 0;
  int check = -1, used = 0;
  if (std::sscanf(text.c_str(), "%d:%llu:%llu%n", &check, &seed, &channel, &used) != 3 ||
      used != static_cast<int>(text.size()) || check < 0)
    return false;
  role = {check, seed, channel};
  return true;
}

}  // namespace tarnwick::validator
