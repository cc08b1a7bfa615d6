/*
 * Turns a list of faults into a single outcome, so that a failing check reports them all.
 */
#include "validator/check.h"

namespace tarnwick::validator {

Outcome Outcome::of(const std::vector<std::string>& faults, std::string passDetail) {
  if (faults.empty()) return pass(std::move(passDetail));
  std::string all;
  for (const std::string& f : faults) all += (all.empty() ? "" : "; ") + f;
  return fail(all);
}

}  // namespace tarnwick::validator
