// The bundle as LV2 hosts read it: the standard tools list the plug-in with
// its name, vendor and ports exactly as the parameter table gives them, the
// Turtle validates against the LV2 schemas, and the module exports nothing but
// its descriptor.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "formats/lv2/lv2_ports.h"
#include "lv2_test_support.h"
#include "core/identity.h"
#include "core/parameter_table.h"

namespace tarnwick::testing {
namespace {

// Expands to a return from the enclosing function, so it works only directly in a test body. The
// message shows the argument as written, such as TARNWICK_LV2LS, because # keeps it from being
// expanded.
#define SKIP_WITHOUT(tool, package) \
  if (std::string(tool).empty()) GTEST_SKIP() << #tool " (" package ") not found"

// One port's section of lv2info's listing: each "Key: value" line, and every
// type URI the port has.
struct PortListing {
  // A key that comes up again replaces its earlier value, and so does a continuation line.
  std::map<std::string, std::string> fields;
  // The URIs in one string, each followed by a space, to be searched by fragment such as
  // "#AudioPort".
  std::string types;
};

// Walks the listing with two pieces of state, the current port and the last key. Lines before the
// first port heading are dropped, and those after a heading belong to that port until the next
// one.
std::map<int, PortListing> parsePorts(const std::string& listing) {
  std::map<int, PortListing> ports;
  std::istringstream lines(listing);
  std::string line;
  PortListing* port = nullptr;
  std::string lastKey;
  while (std::getline(lines, line)) {
    int index;
    if (std::sscanf(line.c_str(), "\tPort %d:", &index) == 1) {
      // A std::map never moves its elements, so this pointer stays good when later ports are
      // added.
      port = &ports[index];
      continue;
    }
    if (!port || line.empty()) continue;
    const size_t start = line.find_first_not_of('\t');
    const size_t colon = line.find(':');
    const size_t space = line.find(' ', start);
    std::string key, value;
    // A key is a single word ending in a colon. In "\t\tType: x" start is 2, colon 6 and space 7,
    // which gives "Type". A continuation line is padded with spaces, so its first space comes
    // before the colon inside its URI.
    if (colon != std::string::npos && colon < space) {
      key = line.substr(start, colon - start);
      value = line.substr(line.find_first_not_of(' ', colon + 1));
      lastKey = key;
    } else {
      key = lastKey;  // a continuation line of the last key
      value = line.substr(line.find_first_not_of(" \t"));
    }
    if (key == "Type") {
      port->types += value + " ";
    } else {
      port->fields[key] = value;
    }
  }
  return ports;
}

// Limits are compared as text, so this has to match the six decimals of the listing: 0.5f becomes
// "0.500000".
std::string printed(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}

TEST(Lv2BundleTest, ListedUnderItsUri) {
  SKIP_WITHOUT(TARNWICK_LV2LS, "lilv-utils");
  const CommandResult result = runWithBundle(shellQuoted(TARNWICK_LV2LS));
  ASSERT_EQ(result.status, 0) << result.err;
  // The whole output is compared, so a second plug-in found on the path would fail this too.
  EXPECT_EQ(result.out, std::string(core::kLv2Uri) + "\n");
  EXPECT_EQ(result.err, "");
}

TEST(Lv2BundleTest, DescribedWithNameVendorAndThePortsOfTheTable) {
  SKIP_WITHOUT(TARNWICK_LV2INFO, "lilv-utils");
  const CommandResult result = runWithBundle(shellQuoted(TARNWICK_LV2INFO) + " " + core::kLv2Uri);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "") << "the Turtle should load without a word from the host";
  const std::string& out = result.out;
  // The padding is part of the match, and the closing newline keeps a longer name from passing.
  EXPECT_NE(out.find(std::string("\tName:              ") + core::kEffectName + "\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(std::string("\tAuthor:            ") + core::kVendorName + "\n"),
            std::string::npos);
  EXPECT_NE(out.find("\tClass:             Plugin\n"), std::string::npos);
  EXPECT_NE(out.find("Optional Features: " LV2_CORE__hardRTCapable), std::string::npos);
  // The label alone may appear; what must not follow it is a feature URI.
  EXPECT_EQ(out.find("Required Features: http"), std::string::npos);

  const std::map<int, PortListing> ports = parsePorts(out);
  ASSERT_EQ(ports.size(), lv2::kPortCount);
  struct Audio {
    uint32_t index;
    const char* direction;
  };
  for (const Audio& audio :
       {Audio{lv2::kInputLeftPort, "InputPort"}, Audio{lv2::kInputRightPort, "InputPort"},
        Audio{lv2::kOutputLeftPort, "OutputPort"}, Audio{lv2::kOutputRightPort, "OutputPort"}}) {
    SCOPED_TRACE(audio.index);
    // at() throws for a missing index and so fails the test, where operator[] would quietly add an
    // empty port.
    const std::string& types = ports.at(static_cast<int>(audio.index)).types;
    EXPECT_NE(types.find("#AudioPort"), std::string::npos) << types;
    EXPECT_NE(types.find(std::string("#") + audio.direction), std::string::npos) << types;
  }
  for (int i = 0; i < core::kParameterCount; ++i) {
    const std::string name(core::kParameterTable[i].name);
    SCOPED_TRACE(name);
    // Table order and port order are tied together here: parameter i has to be found at
    // controlPort(i).
    const PortListing& port = ports.at(static_cast<int>(lv2::controlPort(i)));
    EXPECT_NE(port.types.find("#ControlPort"), std::string::npos);
    EXPECT_NE(port.types.find("#InputPort"), std::string::npos);
    EXPECT_EQ(port.fields.at("Name"), name);
    EXPECT_EQ(port.fields.at("Symbol"), lv2::controlSymbol(name));
    EXPECT_EQ(port.fields.at("Minimum"), printed(core::kMinimumValue));
    EXPECT_EQ(port.fields.at("Maximum"), printed(core::kMaximumValue));
    EXPECT_EQ(port.fields.at("Default"), printed(core::kDefaultValue));
  }
}

// Each space or punctuation mark becomes one underscore and digits stay, so "A-b.9" gives "a_b_9".
// Hosts identify ports by symbol, so a change to this mapping would break their saved settings.
TEST(Lv2BundleTest, SymbolsAreTheNamesInLowerCaseWithUnderscores) {
  EXPECT_EQ(lv2::controlSymbol("Crtical"), "crtical");
  EXPECT_EQ(lv2::controlSymbol("H Meat"), "h_meat");
  EXPECT_EQ(lv2::controlSymbol("A-b.9"), "a_b_9");
}

TEST(Lv2BundleTest, TurtleValidatesAgainstTheSchemas) {
  SKIP_WITHOUT(TARNWICK_SORD_VALIDATE, "sordi");
  SKIP_WITHOUT(TARNWICK_LV2_SCHEMA_DIR, "lv2-dev");
  const std::string schemas = shellQuoted(TARNWICK_LV2_SCHEMA_DIR);
  const std::string bundle = shellQuoted(TARNWICK_LV2_BUNDLE);
  // The wildcards stand outside the quoted folder names, since the shell would not expand them
  // inside quotes.
  const CommandResult result = runWithBundle(shellQuoted(TARNWICK_SORD_VALIDATE) + " " + schemas +
                                             "/core.lv2/*.ttl " + schemas + "/schemas.lv2/*.ttl " +
                                             bundle + "/manifest.ttl " + bundle + "/tarnwick.ttl");
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("Found 0 errors"), std::string::npos) << result.out << result.err;
}

TEST(Lv2BundleTest, ModuleExportsOnlyTheDescriptor) {
  const CommandResult result = runWithBundle(shellQuoted(TARNWICK_NM) + " -D --defined-only " +
                                             shellQuoted(TARNWICK_LV2_MODULE));
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  std::string line, exports;
  while (std::getline(lines, line)) exports += line.substr(line.rfind(' ') + 1) + " ";
  // nm puts the symbol name last on its line, so the text after the last space is collected. Any
  // further export would lengthen this string and fail the comparison.
  EXPECT_EQ(exports, "lv2_descriptor ");
}

}  // namespace
}  // namespace tarnwick::testing
