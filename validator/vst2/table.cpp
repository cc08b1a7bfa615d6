#include "validator/vst2/checks.h"

namespace tarnwick::validator::vst2 {

Check recordCheck(Session& s) {
  return {"create an instance and read its record",
          "the entry point gives a record to process with: replacing processing, sane channel "
          "counts, an entry for everything it announces",
          [&s] {
            s.beginCheck(1);
            return s.readRecord();
          },
          Isolation::ThisProcess};
}

std::vector<Check> checks(Session& s) {
  std::vector<Check> table;
  for (auto section : {requestChecks, processingChecks, stateChecks, sharingChecks}) {
    for (Row& row : section(s)) {
      const int index = static_cast<int>(table.size()) + 2;  // after the record's
      table.push_back({std::move(row.name), row.proves, [&s, index, run = std::move(row.run)] {
                         s.beginCheck(index);
                         return run(s);
                       }});
    }
  }
  return table;
}

}  // namespace tarnwick::validator::vst2
