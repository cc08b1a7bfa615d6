/*
 * Assembles the checks to run; classCheck goes first, because Session::readClass fills the fields
 * that the state and processing checks read from the same session.
 */
#include "validator/vst3/checks.h"

namespace tarnwick::validator::vst3 {

Check classCheck(Session& s) {
  return firstCheck(s, "make an instance of the audio effect class",
                    "the factory lists an audio effect class and makes an instance of it with an "
                    "audio processor, buses to process with and parameters it describes",
                    &Session::readClass);
}

std::vector<Check> checks(Session& s) {
  return tableOf<Session>(s, {interfaceChecks, stateChecks, processingChecks});
}

}  // namespace tarnwick::validator::vst3
