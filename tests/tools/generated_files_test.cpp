// The manual page and bash's completion script, which the native build writes
// from the tool's command table, checked against the tool's own help.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/tools/tool_checks.h"
#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

std::string shellQuoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What a shell command line prints on its standard output.
std::string shellOutput(const std::string& line) {
  std::string out;
  std::FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  return words;
}

// The script sourced in a plain bash, in folder, and the function it gave
// `complete` run as bash runs it to complete the last of words.
std::vector<std::string> completions(const ScratchFolder& folder,
                                     const std::vector<std::string>& words) {
  std::string line =
      "cd " + shellQuoted(folder.path().string()) + " && bash --norc --noprofile -c " +
      shellQuoted(
          "source " + shellQuoted(TARNWICK_BASH_COMPLETION) +
          " && spec=$(complete -p tarnwick) && spec=${spec#*-F } && "
          "COMP_WORDS=(\"$@\") && COMP_CWORD=$(($# - 1)) && COMP_LINE=\"$*\" && "
          "COMP_POINT=${#COMP_LINE} && \"${spec%% *}\" tarnwick \"${COMP_WORDS[COMP_CWORD]}\" "
          "\"${COMP_WORDS[COMP_CWORD - 1]}\"; printf '%s\\n' \"${COMPREPLY[@]}\"") +
      " tarnwick";
  for (const std::string& word : words) line += " " + shellQuoted(word);
  std::vector<std::string> offered;
  const std::string out = shellOutput(line + " 2>&1");
  for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    if (end > at) offered.push_back(out.substr(at, end - at));
  return sorted(offered);
}

TEST(CompletionTest, CompletesCommandsOptionsValuesAndFiles) {
  ScratchFolder dir;
  writeFile(dir / "in.wav", {0});
  std::filesystem::create_directory(dir / "bundles");
  const std::vector<std::string> files{"bundles", "in.wav"};
  const struct {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::string> expected;
  } cases[] = {
      {"a command", {"tarnwick", "re"}, {"render"}},
      {"a command's options", {"tarnwick", "render", "--pre"}, {"--precision", "--preset"}},
      {"a file after --plugin", {"tarnwick", "info", "--plugin", ""}, files},
      {"render's arguments", {"tarnwick", "render", "i"}, {"in.wav"}},
      {"an option's values", {"tarnwick", "render", "--precision", ""}, {"32", "64"}},
      {"the values after --precision=", {"tarnwick", "render", "--precision", "=", "6"}, {"64"}},
      {"nothing for a number", {"tarnwick", "validate", "--seed", ""}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(completions(dir, c.words), c.expected);
  }
  // Every command and every option its help lists, from the command table.
  const std::vector<std::string> commands = commandsInHelp(runTool({"--help"}).out);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(completions(dir, {"tarnwick", ""}), sorted(commands));
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    EXPECT_EQ(completions(dir, {"tarnwick", command, "-"}),
              sorted(optionsInHelp(runTool({command, "--help"}).out)));
  }
}

// The manual page as man shows it: each command's part, from its usage line
// to the next, lists every option the command's help does.
TEST(ManPageTest, NamesEveryCommandAndEachOfItsOptions) {
  const std::string page = TARNWICK_MAN_PAGE;
  if (page.empty())
    GTEST_SKIP() << "help2man was missing when the build was configured, so there is no page";
  if (shellOutput("command -v man").empty()) GTEST_SKIP() << "man is not installed";
  const std::string shown =
      shellOutput("LC_ALL=C MANWIDTH=80 man -l " + shellQuoted(page) + " 2>&1");
  EXPECT_EQ(shown.find("warning"), std::string::npos) << shown;

  // The names in the tags of the entries: a tag stands at indent 7 with its
  // text below it at 14, or beside it there when the tag is short.
  auto entryNames = [](const std::string& text) {
    std::vector<std::string> lines, names;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(text.substr(at, end - at));
    const std::string indent(7, ' '), textIndent(14, ' ');
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (line.rfind(indent + "-", 0) != 0) continue;
      const bool textBelow = lines[i + 1].rfind(textIndent, 0) == 0;
      const bool textBeside = line.size() > 14 && line[13] == ' ' && line[14] != ' ';
      if (!textBelow && !textBeside) continue;
      const std::string tag = textBelow ? line.substr(7) : line.substr(7, 6);
      for (size_t at = 0, end; at < tag.size(); at = end + 1) {
        end = std::min(tag.find_first_of(", ", at), tag.size());
        if (tag[at] == '-' && end > at) names.push_back(tag.substr(at, end - at));
      }
    }
    return names;
  };
  auto expectEntries = [&](const std::string& text, const std::vector<std::string>& options) {
    const std::vector<std::string> names = entryNames(text);
    for (const std::string& option : options)
      EXPECT_NE(std::find(names.begin(), names.end(), option), names.end()) << option << " in:\n"
                                                                            << text;
  };

  const std::string help = runTool({"--help"}).out;
  const size_t commandsStart = shown.find("\nCOMMANDS\n");
  ASSERT_NE(commandsStart, std::string::npos) << shown;
  expectEntries(shown.substr(0, commandsStart), optionsInHelp(help));
  const std::vector<std::string> commands = commandsInHelp(help);
  ASSERT_FALSE(commands.empty());
  std::vector<size_t> starts;
  std::vector<std::string> helps;
  for (const std::string& command : commands) {
    helps.push_back(runTool({command, "--help"}).out);
    const std::string usage =
        helps.back().substr(7, helps.back().find('\n') - 7);  // after "Usage: "
    starts.push_back(shown.find("\n   " + usage + "\n", commandsStart));
    ASSERT_NE(starts.back(), std::string::npos) << usage << " in:\n" << shown;
  }
  starts.push_back(shown.size());
  for (size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(commands[i]);
    ASSERT_LT(starts[i], starts[i + 1]);
    expectEntries(shown.substr(starts[i], starts[i + 1] - starts[i]), optionsInHelp(helps[i]));
  }

  // The installed copy: the same page, compressed without a name or a time.
  const std::vector<uint8_t> packed = fileBytes(page + ".gz");
  ASSERT_GT(packed.size(), 10u);
  EXPECT_EQ(packed[3] & 0x08, 0) << "the name is stored";
  EXPECT_EQ(packed[4] | packed[5] | packed[6] | packed[7], 0) << "a time is stored";
  EXPECT_EQ(shellOutput("gzip -dc " + shellQuoted(page + ".gz")),
            shellOutput("cat " + shellQuoted(page)));
}

}  // namespace
}  // namespace tarnwick::testing
