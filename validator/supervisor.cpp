#include "validator/supervisor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "host/formats.h"
#include "platform/decimal_text.h"
#include "report/visible_text.h"

namespace tarnwick::validator {
namespace {

using platform::nowNs;

// What the crash guards and the watchdog report, in fixed storage: they may
// run when the process is in any state.
char gCheck[256] = "starting";
char gStep[256];
std::atomic<int64_t> gDeadlineNs{0};  // for a check in this process; 0: none
double gTimeoutSeconds = 0, gLoadTimeoutSeconds = 0;
std::atomic<bool> gCheckLoads{false};  // the check in this process is timed as loading
// In a child process, steps go to the parent as well.
bool gStepsToParent = false;
// A call of exit() that the validator did not make is the plug-in's: in a
// child process, at any time, which tells its parent so; with every check in
// this process, while one runs, which fails the check and stops the run.
bool gInChild = false;
bool gStopOnExit = false;
std::atomic<bool> gCheckRunningHere{false};

// How long the supervisor waits past a check's time limit for the session to
// report a check that runs in a child of its own, which the session times.
constexpr int64_t kSessionGraceNs = 5'000'000'000;

void copyInto(char* dst, size_t size, const std::string& text) {
  std::snprintf(dst, size, "%s", text.c_str());
}

// A hang is whatever was running when the time ran out, the plug-in or not;
// the step says what that was. The load time limit is named, being another
// than the one the user may think of.
void timeoutText(char* text, size_t size, bool loads) {
  if (loads)
    std::snprintf(text, size, "timed out after %.0f s (--load-timeout)", gLoadTimeoutSeconds);
  else
    std::snprintf(text, size, "the check did not finish within %.0f s", gTimeoutSeconds);
}

std::string timeoutText(bool loads) {
  char text[96];
  timeoutText(text, sizeof text, loads);
  return text;
}

// The limits as the texts give them, before any supervisor is made.
void noteLimits(const SupervisorSettings& settings) {
  gTimeoutSeconds = settings.timeoutSeconds;
  gLoadTimeoutSeconds = settings.loadTimeoutSeconds;
}

int64_t limitNs(double seconds) { return static_cast<int64_t>(seconds * 1e9); }

std::string exitText(long status) {
  return "the plug-in ended the process with exit status " + std::to_string(status);
}

[[noreturn]] void stopOnCrash(const char* reason) { Report::stop(gCheck, reason, gStep); }

constexpr char kExitText[] = "the plug-in ended the process (it called exit)";

void tellParentOfExit();

// Ahead of any exit handler installed before the supervisor (the tool's own
// among them), which then do not run: what they would do is for the tool's
// exits, not the plug-in's.
extern "C" void onExit() {
  if (gInChild) tellParentOfExit();
  if (gStopOnExit && gCheckRunningHere) Report::stop(gCheck, kExitText, gStep);
}

// Set once the watchdog runs.
std::atomic<bool> gWatching{false};

void watchdog(const std::atomic<bool>& running) {
  gWatching = true;
  while (running) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int64_t deadline = gDeadlineNs.load();
    if (deadline != 0 && nowNs() > deadline) {
      char reason[96];
      timeoutText(reason, sizeof reason, gCheckLoads);
      stopOnCrash(reason);
    }
  }
}

// A child's findings travel as records: a tag, the text's length, a colon
// and the text. From a child that runs one check: 'S' for a step, the
// outcome's kind as a digit, or 'X' if the plug-in called exit(). From the session, besides: 'B' as
// a check begins (its text 'H' for a check in the session itself, 'L' for one there that loads, or
// 'C' for one in a child of its own, and the name), 'T' for its time in nanoseconds ahead of its
// outcome, 'I' for the plug-in's identity (its fields as records 'n', 'v' and 'r') and 'E' once
// every check has run.
constexpr char kStepTag = 'S', kBeginTag = 'B', kTimeTag = 'T', kIdentityTag = 'I', kEndTag = 'E';
// From a child that finds the plug-in's format: the format's number.
constexpr char kFormatTag = 'F';
// From any child: the plug-in called exit().
constexpr char kExitTag = 'X';

std::string record(char tag, const std::string& text) {
  return tag + std::to_string(text.size()) + ':' + text;
}

bool isOutcomeTag(char tag) { return tag >= '0' && tag <= '0' + Outcome::kLastKind; }

// Takes the complete records from the front of pending, in order.
template <typename Take>
void takeRecords(std::string& pending, const Take& take) {
  for (;;) {
    const size_t colon = pending.find(':');
    if (colon == std::string::npos) return;
    const size_t length = std::strtoul(pending.c_str() + 1, nullptr, 10);
    if (pending.size() < colon + 1 + length) return;
    const char tag = pending[0];
    std::string text = pending.substr(colon + 1, length);
    pending.erase(0, colon + 1 + length);
    take(tag, std::move(text));
  }
}

class ChildFindings {
 public:
  void receive(const char* bytes, size_t size) {
    pending_.append(bytes, size);
    takeRecords(pending_, [this](char tag, std::string text) {
      if (tag == kStepTag) {
        step = std::move(text);
      } else if (isOutcomeTag(tag)) {
        outcome = {static_cast<Outcome::Kind>(tag - '0'), std::move(text)};
        hasOutcome = true;
      } else if (tag == kExitTag) {
        calledExit = true;
      }
    });
  }

  std::string step;
  bool calledExit = false;
  bool hasOutcome = false;
  Outcome outcome;

 private:
  std::string pending_;
};

host::PluginIdentity identityFrom(std::string text) {
  host::PluginIdentity identity;
  takeRecords(text, [&](char tag, std::string field) {
    (tag == 'n'   ? identity.name
     : tag == 'v' ? identity.vendor
                  : identity.version) = std::move(field);
  });
  return identity;
}

Outcome runCaught(const Check& check) {
  try {
    return check.run();
  } catch (const std::exception& e) {
    return Outcome::fail(std::string("the check stopped: ") + e.what());
  }
}

void tellParentOfExit() {
  platform::sendToParent(record(kExitTag, {}));
  std::fflush(stdout);
  std::fflush(stderr);
  platform::endProcess(0);
}

void guardExits() {
  static const bool installed = std::atexit(onExit) == 0;
  (void)installed;
}

// The end of a child process: its outcome to the parent, and no exit handlers.
[[noreturn]] void reportToParentAndEnd(const Outcome& outcome) {
  // receive() subtracts '0' again, so the kinds must stay within 0 to 9 to fit the one-character
  // tag.
  platform::sendToParent(record(static_cast<char>('0' + outcome.kind), outcome.text));
  std::fflush(stdout);
  std::fflush(stderr);
  platform::endProcess(0);
}

[[noreturn]] void runAsChild(const Check& check) {
  gStepsToParent = true;
  gInChild = true;
  reportToParentAndEnd(runCaught(check));
}

bool holds(const std::string& name, const std::string& pattern) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return std::search(name.begin(), name.end(), pattern.begin(), pattern.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != name.end();
}

bool anyHolds(const std::string& name, const std::vector<std::string>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return holds(name, p); });
}

}  // namespace

bool CheckSelection::takes(const std::string& name) const {
  return (only.empty() || anyHolds(name, only)) && !anyHolds(name, skip);
}

std::vector<std::string> CheckSelection::unmatched(const std::vector<std::string>& names) const {
  std::vector<std::string> found;
  auto look = [&](const std::vector<std::string>& patterns, const char* option) {
    for (const std::string& p : patterns)
      if (std::none_of(names.begin(), names.end(),
                       [&](const std::string& n) { return holds(n, p); }))
        found.push_back(std::string(option) + " " + p);
  };
  look(only, "--only");
  look(skip, "--skip");
  return found;
}

Supervisor::Supervisor(const SupervisorSettings& settings)
    : report_(Results{settings.subject,
                      settings.format,
                      std::nullopt,
                      settings.seed,
                      settings.quick,
                      {},
                      false,
                      {}}),
      seed_(settings.seed),
      timeoutSeconds_(settings.timeoutSeconds),
      loadTimeoutSeconds_(settings.loadTimeoutSeconds),
      childProcesses_(settings.childProcesses),
      selection_(settings.selection) {
  noteLimits(settings);
  guardExits();
  if (!settings.childRole.empty()) {
    if (!platform::ChildRole::parse(settings.childRole, role_))
      throw std::invalid_argument("not a child role: " + settings.childRole);
    if (role_.findsFormat)
      throw std::invalid_argument("not a role for the checks: " + settings.childRole);
    mode_ = role_.session ? Mode::Session : Mode::StartedCheck;
    seed_ = role_.seed;
    platform::openChannel(role_.channel);
    gStepsToParent = role_.session;
    gInChild = true;
    // The parent times this process and reports how it ended.
    platform::guardStartedChild();
    return;
  }
  if (childProcesses_) {
    // Nothing of the plug-in's runs here, so nothing here needs guarding.
    mode_ = Mode::Supervising;
    return;
  }
  platform::guardThisProcess(stopOnCrash);
  gStopOnExit = true;
  if (timeoutSeconds_ > 0 || loadTimeoutSeconds_ > 0) {
    watchdog_ = std::thread(watchdog, std::cref(running_));
    // A thread starts under Windows' loader lock, which a module that hangs
    // as it loads holds for ever: the watchdog must be running by then.
    while (!gWatching) std::this_thread::yield();
  }
}

Supervisor::~Supervisor() {
  running_ = false;
  // Destroying a thread that is still joinable would terminate the program.
  if (watchdog_.joinable()) watchdog_.join();
}

void Supervisor::announce(const std::string& line) {
  if (mode_ == Mode::Session || mode_ == Mode::StartedCheck) return;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void Supervisor::identify(const host::PluginIdentity& identity) {
  if (mode_ == Mode::Session)
    platform::sendToParent(record(
        kIdentityTag,
        record('n', identity.name) + record('v', identity.vendor) + record('r', identity.version)));
  else
    report_.identify(identity);
}

void Supervisor::runChecks(const std::function<void()>& checks) {
  switch (mode_) {
    case Mode::Supervising:
      superviseSession(checks);
      return;
    case Mode::Session:
      checks();
      endSession();
    case Mode::Alone:
    case Mode::StartedCheck:
      checks();
      return;
  }
}

void Supervisor::endSession() {
  platform::sendToParent(record(kEndTag, {}));
  std::fflush(stdout);
  std::fflush(stderr);
  platform::endProcess(0);
}

void Supervisor::superviseSession(const std::function<void()>& checks) {
  struct Running {
    std::string name;
    bool inSession;  // else in a child of the session's own, which the session times
    bool loads;      // timed by the load time limit
    int64_t startedNs;
  };
  std::optional<Running> running;
  std::string step, pending;
  int64_t checkNs = 0, lastHeardNs = nowNs();
  bool ended = false, calledExit = false;
  auto deadline = [&]() -> int64_t {
    if (!running) return timeoutSeconds_ > 0 ? lastHeardNs + limitNs(timeoutSeconds_) : 0;
    const double seconds = running->loads ? loadTimeoutSeconds_ : timeoutSeconds_;
    if (seconds <= 0) return 0;
    return running->startedNs + limitNs(seconds) + (running->inSession ? 0 : kSessionGraceNs);
  };
  auto receive = [&](const char* bytes, size_t size) {
    lastHeardNs = nowNs();
    pending.append(bytes, size);
    takeRecords(pending, [&](char tag, std::string text) {
      if (tag == kBeginTag && !text.empty()) {
        running = Running{text.substr(1), text[0] != 'C', text[0] == 'L', nowNs()};
        step.clear();
        report_.begin(running->name);
      } else if (tag == kStepTag) {
        step = std::move(text);
      } else if (tag == kTimeTag) {
        checkNs = std::strtoll(text.c_str(), nullptr, 10);
      } else if (tag == kIdentityTag) {
        report_.identify(identityFrom(std::move(text)));
      } else if (tag == kEndTag) {
        ended = true;
      } else if (tag == kExitTag) {
        calledExit = true;
      } else if (isOutcomeTag(tag) && running) {
        report_.add(running->name, {static_cast<Outcome::Kind>(tag - '0'), std::move(text)},
                    static_cast<double>(checkNs) * 1e-9);
        running.reset();
        step.clear();
      }
    });
  };
  platform::ChildRole role;
  role.session = true;
  role.seed = seed_;
  const platform::ChildEnd end = platform::runChild(
      [&] {
        mode_ = Mode::Session;
        gStepsToParent = true;
        gInChild = true;
        checks();
        endSession();
      },
      role, deadline, receive);
  if (ended) return;
  // The session ended before the run did: the check it was at fails, and
  // the run stops there.
  std::string reason;
  switch (end.kind) {
    case platform::ChildEnd::NotStarted:
      reason = "the validator could not start a process for the checks";
      break;
    case platform::ChildEnd::TimedOut:
      reason = timeoutText(running && running->loads);
      break;
    case platform::ChildEnd::Crashed:
      reason = end.crash;
      break;
    case platform::ChildEnd::Exited:
      reason = calledExit ? kExitText : exitText(end.status);
      break;
  }
  if (!step.empty()) reason += " (at: " + step + ")";
  if (running)
    report_.addStopped(running->name, Outcome::fail(reason));
  else
    report_.addStopped("between the checks", Outcome::fail(reason + ", with no check running"));
}

Outcome Supervisor::run(const Check& check) {
  // Left out alike in every process of the run, so that a started child's
  // count of the checks in child processes is its parent's.
  if (check.isolation == Isolation::ChildProcess && !selection_.takes(check.name))
    return Outcome::skip("left out");
  if (mode_ == Mode::StartedCheck) return runAsStartedChild(check);
  copyInto(gCheck, sizeof gCheck, check.name);
  gStep[0] = '\0';
  const bool inChild = check.isolation == Isolation::ChildProcess && childProcesses_;
  if (mode_ == Mode::Session)
    platform::sendToParent(record(kBeginTag, (inChild       ? "C"
                                              : check.loads ? "L"
                                                            : "H") +
                                                 check.name));
  else
    report_.begin(check.name);
  const int64_t started = nowNs();
  const double limit = limitSeconds(check);
  const int64_t deadline = limit > 0 ? started + limitNs(limit) : 0;
  Outcome outcome = inChild ? runInChild(check, deadline) : runHere(check, deadline);
  gStep[0] = '\0';
  const int64_t elapsed = nowNs() - started;
  if (mode_ == Mode::Session) {
    platform::sendToParent(record(kTimeTag, std::to_string(elapsed)) +
                           record(static_cast<char>('0' + outcome.kind), outcome.text));
  } else {
    report_.add(check.name, outcome, static_cast<double>(elapsed) * 1e-9);
  }
  return outcome;
}

// The watchdog times a check that runs here, if there is one; in the
// session, the supervisor does.
Outcome Supervisor::runHere(const Check& check, int64_t deadlineNs) {
  gCheckLoads = check.loads;
  gDeadlineNs = deadlineNs;
  gCheckRunningHere = true;
  Outcome outcome = runCaught(check);
  gCheckRunningHere = false;
  gDeadlineNs = 0;
  return outcome;
}

Outcome Supervisor::runInChild(const Check& check, int64_t deadlineNs) {
  platform::ChildRole role;
  role.check = childChecks_++;
  role.seed = seed_;
  ChildFindings findings;
  const platform::ChildEnd end =
      platform::runChild([&] { runAsChild(check); }, role, [deadlineNs] { return deadlineNs; },
                         [&](const char* bytes, size_t size) { findings.receive(bytes, size); });
  const std::string where = findings.step.empty() ? "" : " (at: " + findings.step + ")";
  switch (end.kind) {
    case platform::ChildEnd::NotStarted:
      return Outcome::fail("the validator could not start a process for the check");
    case platform::ChildEnd::TimedOut:
      return Outcome::fail(timeoutText(check.loads) + where);
    case platform::ChildEnd::Crashed:
      return Outcome::fail(end.crash + where);
    case platform::ChildEnd::Exited:
      break;
  }
  if (findings.calledExit) return Outcome::fail(kExitText + where);
  if (!findings.hasOutcome || end.status != 0) return Outcome::fail(exitText(end.status) + where);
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
  // With role_.check at 2, the first two child checks are skipped and the third runs. A skip is
  // not a failure, so callers go on to the next check.
  if (childChecks_++ != role_.check) return Outcome::skip("runs in another process");
  runAsChild(check);
}

host::PluginFormat Supervisor::findFormatHere(const std::string& path, const std::string& check) {
  copyInto(gCheck, sizeof gCheck, check);
  gStep[0] = '\0';
  report_.begin(check);
  gCheckLoads = true;
  gDeadlineNs = loadTimeoutSeconds_ > 0 ? nowNs() + limitNs(loadTimeoutSeconds_) : 0;
  gCheckRunningHere = true;
  const host::PluginFormat format = host::formatOf(path).format;
  gCheckRunningHere = false;
  gDeadlineNs = 0;
  report_.setFormat(format);
  return format;
}

void Supervisor::stopAt(const std::string& check, const std::string& reason) {
  report_.begin(check);
  report_.addStopped(check, Outcome::fail(reason));
}

namespace {

// What a child that finds the format sends: that it is ready, and then the
// format's number, which it loads the module to find where the path does not say.
void sendFormat(const std::string& path) {
  platform::sendToParent(record(kBeginTag, {}));
  platform::sendToParent(
      record(kFormatTag, std::to_string(static_cast<int>(host::formatOf(path).format))));
}

}  // namespace

FoundFormat findFormat(const std::string& path, const SupervisorSettings& settings) {
  platform::ChildRole role;
  const bool started = !settings.childRole.empty();
  if (started && platform::ChildRole::parse(settings.childRole, role) && role.findsFormat) {
    platform::openChannel(role.channel);
    platform::guardStartedChild();
    sendFormat(path);
    platform::endProcess(0);
  }
  // In a child started for the checks, its parent found the format first.
  if (started || !settings.childProcesses) return {host::formatOf(path).format, {}};
  role = {};
  role.findsFormat = true;
  std::string pending, found;
  // The load time limit counts from the child's first word, as a check's
  // does from its start: the start of a process, which on Windows is this
  // program's again, is timed as the session's is, by the checks' limit.
  const int64_t startedNs = nowNs();
  int64_t readyNs = 0;
  auto deadline = [&]() -> int64_t {
    const double seconds = readyNs != 0
                               ? settings.loadTimeoutSeconds
                               : std::max(settings.timeoutSeconds, settings.loadTimeoutSeconds);
    if (settings.loadTimeoutSeconds <= 0 || seconds <= 0) return 0;
    return (readyNs != 0 ? readyNs : startedNs) + limitNs(seconds);
  };
  const platform::ChildEnd end =
      platform::runChild([&] { sendFormat(path); }, role, deadline,
                         [&](const char* bytes, size_t size) {
                           pending.append(bytes, size);
                           takeRecords(pending, [&](char tag, std::string text) {
                             if (tag == kBeginTag && readyNs == 0) readyNs = nowNs();
                             if (tag == kFormatTag) found = std::move(text);
                           });
                         });
  for (const host::HostedFormat* row : host::hostedFormats())
    if (!found.empty() && std::to_string(static_cast<int>(row->format)) == found)
      return {row->format, {}};
  // What a module that exports no known entry is taken for.
  FoundFormat failed{host::fallbackFormat().format, {}};
  switch (end.kind) {
    case platform::ChildEnd::NotStarted:
      failed.failure = "the validator could not start a process to load the plug-in";
      break;
    case platform::ChildEnd::TimedOut:
      noteLimits(settings);
      failed.failure =
          readyNs != 0
              ? timeoutText(true)
              : "the process to load the plug-in did not start within " +
                    ::tarnwick::platform::fixedText(
                        std::max(settings.timeoutSeconds, settings.loadTimeoutSeconds), 0) +
                    " s";
      break;
    case platform::ChildEnd::Crashed:
      failed.failure = end.crash;
      break;
    case platform::ChildEnd::Exited:
      failed.failure = exitText(end.status);
      break;
  }
  return failed;
}

bool Supervisor::finish() {
  if (mode_ == Mode::StartedCheck)
    reportToParentAndEnd(
        Outcome::fail("the check's process found no check " + std::to_string(role_.check)));
  if (mode_ == Mode::Session) endSession();
  report_.summary();
  return report_.failed() == 0;
}

void step(const std::string& what) {
  copyInto(gStep, sizeof gStep, report::visibleText(what));
  Report::noteStep(what);
  if (gStepsToParent) platform::sendToParent(record(kStepTag, what));
}

std::string platform::ChildRole::text() const {
  return (session       ? std::string("session")
          : findsFormat ? std::string("format")
                        : std::to_string(check)) +
         ':' + std::to_string(seed) + ':' + std::to_string(channel);
}

bool platform::ChildRole::parse(const std::string& text, ChildRole& role) {
  unsigned long long seed = 0, channel = 0;
  int check = -1, used = 0;
  const bool session = text.rfind("session:", 0) == 0;
  const bool findsFormat = text.rfind("format:", 0) == 0;
  const size_t name = session ? 8 : findsFormat ? 7 : 0;
  const char* numbers = text.c_str() + name;
  const size_t length = text.size() - name;
  const bool read =
      name > 0 ? std::sscanf(numbers, "%llu:%llu%n", &seed, &channel, &used) == 2
               : std::sscanf(numbers, "%d:%llu:%llu%n", &check, &seed, &channel, &used) == 3;
  if (!read || used != static_cast<int>(length) || (name == 0 && check < 0)) return false;
  role = ChildRole{};
  role.session = session;
  role.findsFormat = findsFormat;
  role.check = check;
  role.seed = seed;
  role.channel = channel;
  return true;
}

}  // namespace tarnwick::validator
