/*
 * Builds the CLAP checks: a first check that runs Session::readPlugin, and a table of the rest
 * from the interface, state and processing row functions.
 */
#include "validator/clap/checks.h"

namespace tarnwick::validator::clap {

Check pluginCheck(Session& s) {
  return firstCheck(s, "make an instance of the first plug-in",
                    "the factory lists a plug-in and makes an instance of it that initialises, "
                    "with audio ports to process with and parameters it describes",
                    &Session::readPlugin);
}

std::vector<Check> checks(Session& s) {
  return tableOf<Session>(s, {interfaceChecks, stateChecks, processingChecks});
}

}  // namespace tarnwick::validator::clap
