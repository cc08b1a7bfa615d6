#pragma once
// What the tool says of itself besides its help: the manual page's sections
// and bash's completion script. Both are made by walking the parser that the
// help is made from, so a new command or option appears in them by itself.

#include <CLI/CLI.hpp>

#include <string>

namespace tarnwick::tools {

// "tarnwick COMMAND [options]" for the tool, "tarnwick NAME ARGUMENTS" for
// one of its commands.
std::string usageOf(const CLI::App& app);

// The sections help2man adds to the page it makes from the tool's --help, in
// its include-file form: the page's name line and one part per command, with
// its usage, options and the command's own description.
std::string manPageSections(const CLI::App& tool);

// A bash script that completes the tool's commands, their options, file names
// where an option or argument takes a file, and the values of an option that
// takes one of a few. Plain bash: complete -F and compgen.
std::string bashCompletion(const CLI::App& tool);

}  // namespace tarnwick::tools
