#pragma once
// The table of VST3 checks, in sections by what they look at. A section lists
// its rows beside the checks themselves: each row's name in the report, what
// passing it proves, and the check.

#include <vector>

#include "validator/check.h"
#include "validator/table.h"
#include "validator/vst3/session.h"

namespace tarnwick::validator::vst3 {

using Row = validator::Row<Session>;

// Finding the audio effect class and reading what it offers, which sets what
// the other checks go by; it runs first, in the session.
Check classCheck(Session& s);
// All the other checks, once the class is read.
std::vector<Check> checks(Session& s);

// The sections, in the order they run.
std::vector<Row> interfaceChecks(const Session& s);   // factory, buses, parameters
std::vector<Row> stateChecks(const Session& s);       // save, restore, odd streams
std::vector<Row> processingChecks(const Session& s);  // changes, sample sizes, rates, heap

}  // namespace tarnwick::validator::vst3
