#pragma once
// The table of VST 2.4 checks, in sections by what they look at. A section
// lists its rows beside the checks themselves: each row's name in the report,
// what passing it proves, and the check.

#include <vector>

#include "validator/check.h"
#include "validator/table.h"
#include "validator/vst2/session.h"

namespace tarnwick::validator::vst2 {

using Row = validator::Row<Session>;

// Reading the record, which sets what the other checks go by; it runs first,
// in the session, which keeps what it reads.
Check recordCheck(Session& s);
// All the other checks, once the record is read: which rows there are
// depends on it.
std::vector<Check> checks(Session& s);

// The sections, in the order they run.
std::vector<Row> requestChecks(const Session& s);     // every request, odd ones included
std::vector<Row> processingChecks(const Session& s);  // rates, block sizes, hostile input
std::vector<Row> stateChecks(const Session& s);       // save, restore, bad blocks
std::vector<Row> sharingChecks(const Session& s);     // other instances and threads, the caller

}  // namespace tarnwick::validator::vst2
