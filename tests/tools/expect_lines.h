#pragma once
// Checks that a tool's output holds each of a list of texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::testing {

inline void expectLines(const std::string& text, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

}  // namespace tarnwick::testing
