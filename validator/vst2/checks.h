#pragma once
// The VST 2.4 checks. Each takes the session and says what it found; the
// table (table.cpp) gives each its name and what it proves, and the order in
// which they run.

#include <vector>

#include "validator/check.h"
#include "validator/vst2/session.h"

namespace tarnwick::validator::vst2 {

// Reading the record, which sets what the other checks go by; it runs in
// the validator's process, first.
Check recordCheck(Session& s);
// The other checks, once the record is read: which of them there are
// depends on it.
std::vector<Check> checks(Session& s);

// Requests of every kind, odd ones included (requests.cpp).
Outcome manyInstances(Session& s);
Outcome identity(Session& s);
Outcome capabilityQuestions(Session& s);
Outcome parameterTexts(Session& s);
Outcome outOfRangeParameters(Session& s);
Outcome programs(Session& s);
Outcome oddRates(Session& s);
Outcome outOfOrderSwitching(Session& s);
Outcome structRequests(Session& s);
Outcome editorRequests(Session& s);
Outcome otherRequests(Session& s);
Outcome undefinedRequests(Session& s);

// Processing (processing.cpp).
Outcome processingRates(Session& s, float rate, bool doublePrecision);
Outcome inPlace(Session& s, bool doublePrecision);
Outcome silence(Session& s, bool doublePrecision);
Outcome hostileInput(Session& s, bool doublePrecision, double value, const char* what);
Outcome parameterFuzz(Session& s);
Outcome twoInstances(Session& s);
Outcome threadedAutomation(Session& s);
Outcome floatingPointControl(Session& s);
Outcome suspendResume(Session& s);

// State (state.cpp).
Outcome stateRoundTrip(Session& s, bool preset);
Outcome badStateBlocks(Session& s);

}  // namespace tarnwick::validator::vst2
