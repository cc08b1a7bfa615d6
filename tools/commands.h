#pragma once
// The tool's commands; each takes the arguments after its name and returns the
// exit status, throwing UsageError or Failure for the errors main reports.

#include <string>
#include <vector>

namespace tarnwick::tools {

int infoCommand(const std::vector<std::string>& args);
int renderCommand(const std::vector<std::string>& args);
int validateCommand(const std::vector<std::string>& args);

extern const char* const kInfoHelp;
extern const char* const kRenderHelp;
extern const char* const kValidateHelp;

}  // namespace tarnwick::tools
