#pragma once
// The table of CLAP checks, in sections by what they look at. A section lists
// its rows beside the checks themselves: each row's name in the report, what
// passing it proves, and the check.

#include <vector>

#include "validator/check.h"
#include "validator/clap/session.h"
#include "validator/table.h"

namespace tarnwick::validator::clap {

using Row = validator::Row<Session>;

// Finding the first plug-in the factory lists and reading what it offers,
// which sets what the other checks go by; it runs first, in the
// session.
Check pluginCheck(Session& s);
// All the other checks, once the plug-in is read.
std::vector<Check> checks(Session& s);

// The sections, in the order they run.
std::vector<Row> interfaceChecks(const Session& s);   // descriptor, ports, parameters
std::vector<Row> stateChecks(const Session& s);       // save, load, odd streams
std::vector<Row> processingChecks(const Session& s);  // events, flush, rates, heap

}  // namespace tarnwick::validator::clap
