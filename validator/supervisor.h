#pragma once
// Runs checks and reports each. A check runs in a child process of its own
// where it may (forked on POSIX; on Windows this program is started again
// with a hidden option and runs just that check), with a time limit, so that
// a crash or a hang in the plug-in fails that one check, with the step it was
// at, and the run goes on. A crash or a hang in a check that runs in this
// process ends the run after its report.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "validator/check.h"
#include "validator/platform.h"
#include "validator/report.h"

namespace tarnwick::validator {

// The hidden option with which a program that runs the validator is started
// again to run one check (Windows). The program passes its value on as
// SupervisorSettings::childRole; everything else on its command line stays
// as the user gave it, so it runs the same checks up to that one.
inline constexpr char kChildCheckOption[] = "--child-check";

struct SupervisorSettings {
  std::string subject;  // what is validated, named in the summary
  host::PluginFormat format = host::PluginFormat::Vst2;  // for the results
  bool quick = false;                                    // for the results
  uint64_t seed = 0;
  double timeoutSeconds = 120;  // for each check; 0: no limit
  bool childProcesses = true;   // false: every check in this process
  std::string childRole;        // the hidden option's value, in a child started for one check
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
  void keepStopDocument(int descriptor, const std::string& tool) { report_.keepStopDocument(descriptor, tool); }
  void identify(const host::PluginIdentity& identity) { report_.identify(identity); }
  const Results& results() const { return report_.results(); }
  // Runs the check where its isolation says and reports it. In a child
  // started for one check, only that check is run and reported, to the
  // parent, and the process ends; checks before it that run in this process
  // run unreported, as the parent's did, for their effects.
  Outcome run(const Check& check);
  // Prints the summary; true if no check failed.
  bool finish();

 private:
  Outcome runHere(const Check& check, int64_t deadlineNs);
  Outcome runInChild(const Check& check, int64_t deadlineNs);
  Outcome runAsStartedChild(const Check& check);

  Report report_;
  uint64_t seed_;
  double timeoutSeconds_;
  bool childProcesses_;
  bool startedChild_ = false;
  platform::ChildRole role_;
  int childChecks_ = 0;  // the checks so far that run in child processes
  std::atomic<bool> running_{true};
  std::thread watchdog_;
};

// Names the step the running check is at, so that the report of a crash or
// a hang can say where it was.
void step(const std::string& what);

}  // namespace tarnwick::validator
