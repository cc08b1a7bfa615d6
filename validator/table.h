#pragma once
// How a format's table of checks is put together from its sections: each row
// a check of its own, which starts by giving the format's session the
// check's own random sequence, drawn from its name.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "validator/check.h"

namespace tarnwick::validator {

// A row of a section: its name in the report, what passing it proves, and the check.
template <typename Session>
struct Row {
  std::string name;
  std::string_view proves;
  std::function<Outcome(Session&)> run;
};

template <typename Session>
using Section = std::vector<Row<Session>> (*)(const Session&);

// The check that reads what the others go by: check 1, run in the session,
// which keeps what it reads.
template <typename Session>
Check firstCheck(Session& s, std::string name, std::string_view proves,
                 Outcome (Session::*read)()) {
  std::string seedName = name;
  return {std::move(name), proves,
          [&s, read, seedName = std::move(seedName)] {
            s.beginCheck(seedName);
            return (s.*read)();
          },
          Isolation::ThisProcess};
}

// The sections' rows as checks.
template <typename Session>
std::vector<Check> tableOf(Session& s, std::initializer_list<Section<Session>> sections) {
  std::vector<Check> table;
  for (Section<Session> section : sections) {
    for (Row<Session>& row : section(s)) {
      std::string seedName = row.name;
      table.push_back({std::move(row.name), row.proves,
                       [&s, seedName = std::move(seedName), run = std::move(row.run)] {
                         s.beginCheck(seedName);
                         return run(s);
                       }});
    }
  }
  return table;
}

}  // namespace tarnwick::validator
