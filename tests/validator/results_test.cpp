// The results' documents hold whatever a plug-in put in the texts they
// carry: the JSON document stays valid UTF-8 and the JUnit file well-formed
// XML 1.0, each text coming back as it was, but for the bytes that are not
// UTF-8 (and, in XML, the characters it cannot hold), which are replaced.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "report/document.h"
#include "tests/support/junit_reader.h"
#include "validator/results.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tarnwick::validator {
namespace {

using Json = nlohmann::json;
// What each replaced byte or character becomes, written as its three UTF-8 bytes.
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Both tests read these results, one check for each kind of outcome, so a change here changes the
// values both expect.
Results awkwardResults() {
  Results r;
  r.path = "plug-ins/<odd> & \"quoted\".so";
  r.format = host::PluginFormat::Clap;
  r.identity = host::PluginIdentity{"Gain\xFF", "tests & co", "1.0"};
  r.seed = 3;
  // The failing text mixes cases the two formats treat differently. 0x01 and U+FFFF (EF BF BF) are
  // valid UTF-8 but not XML 1.0 characters. C3 opens a two-byte sequence that 0x28 cannot
  // continue, so C3 alone is bad and 0x28 stays as "(".
  r.checks = {
      {"a <check> & 'more'", Outcome::pass("detail\non two lines"), 0.25},
      {"tab\there", Outcome::fail("bad \x01 byte \xC3\x28 and \xEF\xBF\xBF, ]]> too"), 0.5},
      {"not for this one", Outcome::skip("it \"does not\" apply"), 0.0},
      {"worth knowing", Outcome::warn("events at the <call's> start"), 0.125},
  };
  return r;
}

TEST(ResultsTest, JsonHoldsEachTextWithBadBytesReplaced) {
  // The parser throws on invalid UTF-8, so parsing is itself part of the test.
  const Json d = Json::parse(report::documentText(resultsJson(awkwardResults(), "tarnwick x")));
  EXPECT_EQ(d["plugin"]["path"], "plug-ins/<odd> & \"quoted\".so");
  EXPECT_EQ(d["plugin"]["format"], "clap");
  EXPECT_EQ(d["plugin"]["name"], "Gain" + kReplacement);
  EXPECT_EQ(d["checks"][1]["name"], "tab\there");
  EXPECT_EQ(d["checks"][1]["reason"],
            "bad \x01 byte " + kReplacement + "( and \xEF\xBF\xBF, ]]> too");
  EXPECT_EQ(d["checks"][3]["result"], "warn");
  EXPECT_EQ(d["checks"][3]["reason"], "events at the <call's> start");
  // Comparing the whole object also catches a missing or an extra count.
  EXPECT_EQ(d["counts"],
            Json({{"checks", 4}, {"passed", 1}, {"failed", 1}, {"skipped", 1}, {"warnings", 1}}));
}

#ifndef _WIN32
TEST(ResultsTest, JUnitIsWellFormedWithEachTextAsItWas) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("tarnwick-results-test-" + std::to_string(getpid()) + ".xml");
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read.
  std::ofstream(file, std::ios::binary) << junitXml(awkwardResults(), "tarnwick x");
  std::string error;
  const Json read = testing::junitAsRead(file, error);
  // Removed before the assertion, which would leave the function and the file behind.
  std::filesystem::remove(file);
  ASSERT_TRUE(read.is_object()) << error;
  // Indexing a const document does not add a missing key, so the keys looked up below must exist,
  // even where their value is null.
  const Json& suite = read["suites"][0];
  EXPECT_EQ(suite["attributes"]["name"], "Gain" + kReplacement);
  EXPECT_EQ(suite["properties"]["path"], "plug-ins/<odd> & \"quoted\".so");
  EXPECT_EQ(suite["properties"]["vendor"], "tests & co");
  const Json& cases = suite["cases"];
  EXPECT_EQ(cases[0]["attributes"]["name"], "a <check> & 'more'");
  EXPECT_EQ(cases[0]["attributes"]["classname"], "clap");
  EXPECT_EQ(cases[0]["attributes"]["time"], "0.250");
  EXPECT_EQ(cases[0]["out"]["text"], "detail\non two lines");
  EXPECT_EQ(cases[1]["attributes"]["name"], "tab\there");
  // Three replacements against one in the JSON: 0x01, C3 and U+FFFF.
  const std::string reason =
      "bad " + kReplacement + " byte " + kReplacement + "( and " + kReplacement + ", ]]> too";
  EXPECT_EQ(cases[1]["failure"]["attributes"]["message"], reason);
  EXPECT_EQ(cases[1]["failure"]["text"], reason);
  EXPECT_EQ(cases[2]["skipped"]["attributes"]["message"], "it \"does not\" apply");
  // A warning is a passed case that says so.
  EXPECT_EQ(cases[3]["failure"], nullptr);
  EXPECT_EQ(cases[3]["skipped"], nullptr);
  EXPECT_EQ(cases[3]["out"]["text"], "warning: events at the <call's> start");
  EXPECT_EQ(suite["attributes"]["tests"], "4");
  EXPECT_EQ(suite["attributes"]["failures"], "1");
  EXPECT_EQ(suite["attributes"]["skipped"], "1");
  // 0.25 + 0.5 + 0 + 0.125, exact in binary, so rounding cannot disturb the text.
  EXPECT_EQ(suite["attributes"]["time"], "0.875");
}
#endif

}  // namespace
}  // namespace tarnwick::validator
