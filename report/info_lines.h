#pragma once
// Pieces the lines of info are made of, for every format's part.

#include <cstdint>
#include <string>
#include <vector>

#include "report/plugin_facts.h"

namespace tarnwick::report {

// Appends printf-formatted text to text; the plug-in's texts among the values
// are shown so that a terminal takes none of them for a command.
void add(std::string& text, const char* format, ...);

inline const char* plural(int64_t count) { return count == 1 ? "" : "s"; }

// The items with ", " between them.
std::string joined(const std::vector<std::string>& items);

// "(the first N listed; M more not shown)" after a parameter table that
// stops short of the count.
void addUnlisted(std::string& text, const PluginFacts& facts);

}  // namespace tarnwick::report
