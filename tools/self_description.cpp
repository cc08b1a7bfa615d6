#include "tools/self_description.h"

#include <cctype>
#include <utility>
#include <vector>

#include "tools/commands.h"

namespace tarnwick::tools {

namespace {

// The commands in the order the tool's help lists them.
std::vector<const CLI::App*> commandsOf(const CLI::App& tool) {
  return tool.get_subcommands([](const CLI::App*) { return true; });
}

// The options the help lists: hidden ones (the validator's for its child
// processes, the build's own flags) and positional arguments are left out.
std::vector<const CLI::Option*> listedOptions(const CLI::App& app) {
  return app.get_options([](const CLI::Option* option) {
    return !option->get_positional() && !option->get_group().empty();
  });
}

bool takesArguments(const CLI::App& app) {
  return !app.get_options([](const CLI::Option* option) { return option->get_positional(); })
              .empty();
}

// A flag expects no value.
bool takesValue(const CLI::Option& option) { return option.get_expected_max() > 0; }

std::vector<std::string> namesOf(const CLI::Option& option) {
  std::vector<std::string> names;
  for (const std::string& name : option.get_snames()) names.push_back("-" + name);
  for (const std::string& name : option.get_lnames()) names.push_back("--" + name);
  return names;
}

// What an option's value is, as its type name in the help says: a file or
// folder ("PATH", "FILE.fxp", "DIR"), one of a few words ("32|64"), or
// anything else.
enum class ValueKind { None, File, Choice, Other };

ValueKind valueKindOf(const CLI::Option& option) {
  if (!takesValue(option)) return ValueKind::None;
  const std::string type = option.get_type_name();
  if (type.find("PATH") != std::string::npos || type.find("FILE") != std::string::npos ||
      type == "DIR")
    return ValueKind::File;
  bool plainWords = type.find('|') != std::string::npos;
  for (char c : type)
    plainWords =
        plainWords && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '|');
  return plainWords ? ValueKind::Choice : ValueKind::Other;
}

// --- The manual page ---

// text as roff and help2man's include file take it literally: backslashes and
// hyphens escaped (so that an option's dashes stay dashes and never break a
// line), and a line that starts like a request, a section or a pattern of the
// include file made plain text.
std::string roff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'' || c == '[' || c == '/')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else if (c == '"') {
      out += "\\(dq";
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

// Paragraphs apart at blank lines; the lines within one are filled.
std::string roffParagraphs(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\n\n", at);
    if (end == std::string::npos) end = text.size();
    const std::string paragraph = text.substr(at, end - at);
    if (!paragraph.empty()) out += ".PP\n" + roff(paragraph) + "\n";
    at = end + 2;
  }
  return out;
}

std::string optionEntry(const CLI::Option& option) {
  std::string tag;
  for (const std::string& name : namesOf(option))
    tag += (tag.empty() ? "" : ", ") + ("\\fB" + roff(name) + "\\fR");
  const std::string type = option.get_type_name();
  if (takesValue(option) && !type.empty()) tag += " \\fI" + roff(type) + "\\fR";
  return ".TP\n" + tag + "\n" + roff(option.get_description()) + "\n";
}

// --- Bash's completion ---

std::string shellQuoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string joined(const std::vector<std::string>& words, const std::string& between) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : between) + word;
  return out;
}

std::string choicesOf(const CLI::Option& option) {
  std::string type = option.get_type_name();
  for (char& c : type)
    if (c == '|') c = ' ';
  return type;
}

// One branch of the script's case on the command: what to offer after an
// option that takes a value, and otherwise the options, or the words that
// stand in the arguments' place (files, or the tool's commands).
std::string completionBranch(const CLI::App& app, const std::string& pattern,
                             const std::string& arguments) {
  std::vector<std::string> options, files, none;
  std::vector<std::pair<std::string, std::string>> choices;
  for (const CLI::Option* option : listedOptions(app)) {
    const std::vector<std::string> plain = namesOf(*option);
    options.insert(options.end(), plain.begin(), plain.end());
    std::vector<std::string> names;
    for (const std::string& name : plain) names.push_back(shellQuoted(name));
    switch (valueKindOf(*option)) {
      case ValueKind::None:
        break;
      case ValueKind::File:
        files.insert(files.end(), names.begin(), names.end());
        break;
      case ValueKind::Choice:
        choices.emplace_back(joined(names, " | "), choicesOf(*option));
        break;
      case ValueKind::Other:
        none.insert(none.end(), names.begin(), names.end());
        break;
    }
  }
  std::string out = "    " + pattern + ")\n      case $prev in\n";
  if (!files.empty())
    out += "        " + joined(files, " | ") + ") _tarnwick_files \"$cur\"; return ;;\n";
  for (const auto& [names, words] : choices)
    out +=
        "        " + names + ") _tarnwick_words \"$cur\" " + shellQuoted(words) + "; return ;;\n";
  if (!none.empty()) out += "        " + joined(none, " | ") + ") return ;;\n";
  out += "      esac\n";
  const std::string offerOptions =
      "_tarnwick_words \"$cur\" " + shellQuoted(joined(options, " ")) + "\n";
  if (arguments.empty()) {
    out += "      " + offerOptions;
  } else {
    out += "      if [[ $cur == -* ]]; then\n        " + offerOptions + "      else\n        " +
           arguments + "\n      fi\n";
  }
  return out + "      ;;\n";
}

constexpr const char* kCompletionStart =
    R"(# bash completion for tarnwick, written by 'tarnwick --bash-completion' from
# the tool's own commands and options.

_tarnwick_words() {
  mapfile -t COMPREPLY < <(compgen -W "$2" -- "$1")
}

_tarnwick_files() {
  # Only while bash completes: folders then get their slash, odd names quotes.
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$1")
}

_tarnwick() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev='' command='' i
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # With '=' among bash's word breaks, --option=value comes as three words.
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
)";

}  // namespace

std::string usageOf(const CLI::App& app) {
  if (app.get_parent() != nullptr) {
    for (const Command& command : kCommands)
      if (app.get_name() == command.name)
        return std::string("tarnwick ") + command.name + " " + command.arguments;
    return "tarnwick " + app.get_name();
  }
  return "tarnwick COMMAND [options]";
}

std::string manPageSections(const CLI::App& tool) {
  // The name line: the tool's description as a phrase.
  std::string phrase = tool.get_description();
  if (!phrase.empty() && phrase.back() == '.') phrase.pop_back();
  if (!phrase.empty())
    phrase[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(phrase[0])));
  std::string out = "[NAME]\ntarnwick \\- " + roff(phrase) + "\n\n[COMMANDS]\n";
  for (const CLI::App* command : commandsOf(tool)) {
    out += ".SS \"" + roff(usageOf(*command)) + "\"\n" + roff(command->get_description()) + "\n";
    for (const CLI::Option* option : listedOptions(*command)) out += optionEntry(*option);
    out += roffParagraphs(command->get_footer());
  }
  return out;
}

std::string bashCompletion(const CLI::App& tool) {
  std::vector<std::string> names, patterns;
  for (const CLI::App* command : commandsOf(tool)) {
    names.push_back(command->get_name());
    patterns.push_back(shellQuoted(command->get_name()));
  }
  std::string out = kCompletionStart;
  out += "      " + joined(patterns, " | ") + ") command=${COMP_WORDS[i]}; break ;;\n";
  out += "    esac\n  done\n  COMPREPLY=()\n  case $command in\n";
  out +=
      completionBranch(tool, "''", "_tarnwick_words \"$cur\" " + shellQuoted(joined(names, " ")));
  for (const CLI::App* command : commandsOf(tool)) {
    out += completionBranch(*command, shellQuoted(command->get_name()),
                            takesArguments(*command) ? "_tarnwick_files \"$cur\"" : "");
  }
  out += "  esac\n}\n\ncomplete -F _tarnwick tarnwick\n";
  return out;
}

}  // namespace tarnwick::tools
