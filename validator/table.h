#pragma once
// How a format's table of checks is put together from its sections: each row
// a check of its own, which starts by giving the format's session the
// check's own random sequence, drawn from its place in the run.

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
Check firstCheck(Session& s, std::string name, std::string_view proves, Outcome (Session::*read)()) {
  return {std::move(name), proves,
          [&s, read] {
            s.beginCheck(1);
            return (s.*read)();
          },
          Isolation::ThisProcess};
}

// The sections' rows as checks, numbered from 2 (the first check, which
// reads what the others go by, is 1).
template <typename Session>
std::vector<Check> tableOf(Session& s, std::initializer_list<Section<Session>> sections) {
  std::vector<Check> table;
  for (Section<Session> section : sections) {
    for (Row<Session>& row : section(s)) {
      const int index = static_cast<int>(table.size()) + 2;
      table.push_back({std::move(row.name), row.proves, [&s, index, run = std::move(row.run)] {
                         s.beginCheck(index);
                         return run(s);
                       }});
    }
  }
  return table;
}

}  // namespace tarnwick::validator
