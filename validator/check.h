#pragma once
// What every format's checks share: a check's outcome and the row a format's
// table holds for each check. The supervisor runs rows of any format alike.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::validator {

// One check's result: passed or failed, with a detail or the reason,
// skipped where the check does not apply, or a warning: the plug-in does
// something a host should know of that no interface rule forbids (what it
// says), which fails nothing.
struct Outcome {
  // The kinds travel between processes as their numbers: a new one goes last.
  enum Kind { Pass, Fail, Skip, Warn } kind = Pass;
  static constexpr Kind kLastKind = Warn;
  std::string text;
  static Outcome pass(std::string detail = {}) { return {Pass, std::move(detail)}; }
  static Outcome fail(std::string reason) { return {Fail, std::move(reason)}; }
  static Outcome skip(std::string why) { return {Skip, std::move(why)}; }
  static Outcome warn(std::string what) { return {Warn, std::move(what)}; }
  // Fails with every fault, joined by "; ", if there are any; passes otherwise.
  static Outcome of(const std::vector<std::string>& faults, std::string passDetail);
};

// Where a check runs. Most run in a child process of the session's, so that
// a crash or a hang fails the one check and the run goes on; a check whose
// effects the later checks need (a loaded module, the facts read from a
// record) runs in the session itself, the process that holds the plug-in
// for the run (see supervisor.h).
enum class Isolation { ChildProcess, ThisProcess };

struct Check {
  std::string name;         // the report's name for it
  std::string_view proves;  // what passing it shows about the plug-in
  std::function<Outcome()> run;
  Isolation isolation = Isolation::ChildProcess;
  // Loads the plug-in or reads what it is, which the load time limit times
  // rather than the checks' own.
  bool loads = false;
};

}  // namespace tarnwick::validator
