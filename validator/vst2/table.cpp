/*
 * Joins the VST2 checks: a first one that creates an instance and reads its record, then the table
 * built from the request, processing, state and sharing sections.
 */
#include "validator/vst2/checks.h"

namespace tarnwick::validator::vst2 {

Check recordCheck(Session& s) {
  return firstCheck(s, "create an instance and read its record",
                    "the entry point gives a record to process with: replacing processing, sane "
                    "channel counts, an entry for everything it announces",
                    &Session::readRecord);
}

std::vector<Check> checks(Session& s) {
  return tableOf<Session>(s, {requestChecks, processingChecks, stateChecks, sharingChecks});
}

}  // namespace tarnwick::validator::vst2
