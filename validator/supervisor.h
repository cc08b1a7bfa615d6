#pragma once
// Runs checks and reports each. No plug-in code runs in the process that
// reports: the checks run in a child process that holds the plug-in for the
// whole run (the session), and each check that may runs in a child process
// of the session's own, with a time limit, so that a crash, a hang or an end
// of the process in the plug-in fails that one check, with the step it was
// at, and the run goes on. (Children are forked on POSIX; on Windows this
// program is started again with a hidden option and runs as far as its part.)
// A crash, a hang or an end of the process in a check that runs in the
// session (one whose effects the later checks need) fails that check and
// stops the run; the report, the summary and the documents are still made.
// With child processes off, every check runs in this process, and a crash, a
// hang or an exit in one ends the run after its report.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "validator/check.h"
#include "validator/platform.h"
#include "validator/report.h"

namespace tarnwick::validator {

// The hidden option with which a program that runs the validator is started
// again to run the session or one check (Windows). The program passes its
// value on as SupervisorSettings::childRole; everything else on its command
// line stays as the user gave it, so it runs the same checks up to its part.
inline constexpr char kChildCheckOption[] = "--child-check";

// Which checks run, by patterns on their names, each matching any name that
// holds it in any case: with patterns to take, only a check some pattern
// takes; never one a pattern to leave out matches. The checks the others
// need (those that run in the session itself: loading, reading the plug-in,
// unloading) run whatever the patterns say.
struct CheckSelection {
  std::vector<std::string> only, skip;
  bool takes(const std::string& name) const;
  // The patterns that match none of names, each after the option that gave
  // it ("--only PATTERN").
  std::vector<std::string> unmatched(const std::vector<std::string>& names) const;
};

struct SupervisorSettings {
  std::string subject;                                   // what is validated, named in the summary
  host::PluginFormat format = host::PluginFormat::Vst2;  // for the results
  bool quick = false;                                    // for the results
  uint64_t seed = 0;
  double timeoutSeconds = 120;  // for each check; 0: no limit
  // For loading the plug-in and reading what it is (the checks that load),
  // and for finding its format; 0: no limit.
  double loadTimeoutSeconds = 30;
  bool childProcesses = true;  // false: every check in this process
  std::string childRole;       // the hidden option's value, in a child started for its part
  CheckSelection selection;    // which of the checks that may be left out run
};

class Supervisor {
 public:
  // Throws std::invalid_argument for a child role it cannot read.
  explicit Supervisor(const SupervisorSettings& settings);
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // The seed the checks draw from: in a started child, its parent's.
  uint64_t seed() const { return seed_; }
  // Prints a line ahead of the checks' (in the parent only).
  void announce(const std::string& line);
  // See Report.
  void keepStopDocument(int descriptor, const std::string& tool) {
    report_.keepStopDocument(descriptor, tool);
  }
  // Who the plug-in says it is, for the report.
  void identify(const host::PluginIdentity& identity);
  const Results& results() const { return report_.results(); }
  // Runs checks, which calls run for each check in turn and identify, in the
  // session, and reports what they find here; or, with child processes off,
  // here. In a child process for the session or for one check it ends the
  // process once its part is done.
  void runChecks(const std::function<void()>& checks);
  // Within runChecks: runs the check where its isolation says and reports
  // it. In a child started for one check, only that check is run and
  // reported, to the parent, and the process ends; checks before it that run
  // in the session run unreported, as the session's did, for their effects.
  Outcome run(const Check& check);
  // With every check in this process: finds the plug-in's format (see
  // findFormat) here, as the check named would run here, unreported: a hang
  // past the load time limit, a crash or an exit there fails that check and
  // stops the run. The results then name the format found.
  host::PluginFormat findFormatHere(const std::string& path, const std::string& check);
  // Instead of runChecks, when the plug-in could not be looked at (see
  // findFormat): the check named fails for reason, and the run stops there.
  void stopAt(const std::string& check, const std::string& reason);
  // Prints the summary; true if no check failed.
  bool finish();

 private:
  enum class Mode {
    Alone,        // every check in this process, or in a child of its own
    Supervising,  // the checks in the session, reported here
    Session,      // in the session: checks here or in children, reported to the parent
    StartedCheck  // in a child started for one check
  };
  Outcome runHere(const Check& check, int64_t deadlineNs);
  Outcome runInChild(const Check& check, int64_t deadlineNs);
  double limitSeconds(const Check& check) const {
    return check.loads ? loadTimeoutSeconds_ : timeoutSeconds_;
  }
  Outcome runAsStartedChild(const Check& check);
  void superviseSession(const std::function<void()>& checks);
  [[noreturn]] void endSession();

  Report report_;
  uint64_t seed_;
  double timeoutSeconds_;
  double loadTimeoutSeconds_;
  bool childProcesses_;
  Mode mode_ = Mode::Alone;
  platform::ChildRole role_;
  int childChecks_ = 0;  // the checks so far that run in child processes
  CheckSelection selection_;
  std::atomic<bool> running_{true};
  std::thread watchdog_;
};

// The format of the plug-in at path, as host::formatOf finds it. That loads
// the module where the path does not tell, which runs the plug-in's code:
// with child processes, in a child, within the load time limit, so that a
// module that hangs or crashes as it loads does not take this process with
// it. Then failure says what happened, and format is the one a module that
// exports no known entry is taken for. In a child started to find it
// (settings.childRole), the format goes to the parent and the process ends.
struct FoundFormat {
  host::PluginFormat format = host::PluginFormat::Vst2;
  std::string failure;  // empty when the format was found
};
FoundFormat findFormat(const std::string& path, const SupervisorSettings& settings);

// Names the step the running check is at, so that the report of a crash or
// a hang can say where it was.
void step(const std::string& what);

}  // namespace tarnwick::validator
