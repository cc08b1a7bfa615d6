// Which builds draw pictures, as the tool's help tells a user.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/tools/tool_checks.h"
#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

TEST(PicturesHelpTest, TheHelpSaysWhetherTheBuildDrawsPictures) {
  const ToolRun help = runTool({"--help"});
  ASSERT_EQ(help.exitCode, 0) << help.err;
  const std::vector<std::string> commands = commandsInHelp(help.out);
  // Both commands go by the one build setting: listed when TOOL_DRAWS_PICTURES is nonzero and
  // absent when it is 0, so a help that lists just one of them fails in either build.
  for (const char* command : {"plot", "measure"}) {
    const bool listed = std::find(commands.begin(), commands.end(), command) != commands.end();
    EXPECT_EQ(listed, bool(TOOL_DRAWS_PICTURES)) << command << " in:\n" << help.out;
  }
  // The sentence is the inverse of the listing and is matched letter for letter, so rewording it
  // in the help means changing it here.
  const bool saysNone = help.out.find("This build draws no pictures") != std::string::npos;
  EXPECT_EQ(saysNone, !TOOL_DRAWS_PICTURES) << help.out;
}

}  // namespace
}  // namespace tarnwick::testing
