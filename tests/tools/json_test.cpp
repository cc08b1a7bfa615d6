// The documents the tool prints for programs: info's and validate's JSON on
// standard output with the lines for people on standard error, the fields
// holding what the plug-in and the checks gave (bytes that are not UTF-8
// replaced), a run stopped by a crash still ending its document, and
// validate's JUnit file as an XML parser reads it, written whole or not at all.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/junit_reader.h"
#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string kTool = "tarnwick " TARNWICK_VERSION;
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

std::string faultyPlugin() { return fixturePath(TARNWICK_FAULTY_PLUGIN_FILE_NAME).string(); }

// The whole of standard output as one document; null, with a failure, if it is not one.
Json documentOf(const ToolRun& run) {
  // With exceptions off, bad input gives a discarded value instead of a throw. Text after the end
  // of the document is bad input too, so one stray line on standard output fails here. The failure
  // does not stop the test; callers do that by asserting is_object(), which a discarded value does
  // not pass.
  Json document = Json::parse(run.out, nullptr, false);
  if (document.is_discarded())
    ADD_FAILURE() << "standard output is not one JSON document:\n" << run.out;
  return document;
}

// The check of that name in a validate document.
Json checkNamed(const Json& document, const std::string& name) {
  // Takes a document already known to be an object, since value() throws on other kinds. The array
  // walked is a temporary copy, so the match is returned by value; of two checks with one name the
  // first is taken.
  for (const Json& check : document.value("checks", Json::array()))
    if (check.value("name", "") == name) return check;
  ADD_FAILURE() << "no check named " << name;
  return Json::object();
}

struct InfoCase {
  const char* what;
  std::string plugin;  // empty for the default, our VST 2.4 build
  // Handed to --set as it stands, with the parameter given by name ("fizz=0.25") or by index
  // ("0=0.25").
  std::string setting;
  const char* format;
  // Compared as text, in the form the format reports it: our own build is "1000" as VST 2.4,
  // "1.0.0" as VST3 and CLAP, and "2.0" as LV2.
  const char* version;
  int parameter;  // whose fields are checked
  const char* name;
  double value;
  // Null where the document must hold a JSON null for the display text, as in the LV2 row.
  const char* display;
  // One more field, of the parameter or of the format's own facts.
  const char* pointer;
  // A JSON value and not a string, because the type counts: the VST3 row expects the number 1 for
  // a parameter's id, where others expect text.
  Json expected;
  bool ours = false;  // then info also names the kernel our processing runs
};

// The first three rows run in every build. The VST3, CLAP and LV2 rows join only where the build
// defines their macros, so a build without one of those formats passes without having checked it.
std::vector<InfoCase> infoCases() {
  std::vector<InfoCase> cases = {
      {"our VST 2.4 build", "", "fizz=0.25", "vst2", "1000", 1, "Fizz", 0.25, "0.250000",
       "/vst2/uniqueId/text", "tnwk", true},
      {"a plug-in that writes a name past its buffer and a label in Latin-1", faultyPlugin(),
       "0=0.25", "vst2", "0", 0, "NameTooLong!", 0.25, "low", "/vst2/notes/0/text",
       "parameter 0 name"},
      {"the same plug-in's label", faultyPlugin(), "0=0.25", "vst2", "0", 1, "Gain", 0.5, "high",
       "/plugin/parameters/1/units", kReplacement + "s"},
  };
#ifdef TARNWICK_VST3_BUNDLE_FROM_BIN
  cases.push_back({"our VST3 bundle",
                   (toolPath().parent_path() / TARNWICK_VST3_BUNDLE_FROM_BIN).string(), "fizz=0.25",
                   "vst3", "1.0.0", 1, "Fizz", 0.25, "0.250000", "/plugin/parameters/1/id", 1,
                   true});
#endif
#if HAS_OWN_CLAP
  cases.push_back({"our CLAP file", (toolPath().parent_path() / TARNWICK_CLAP_FILE_NAME).string(),
                   "fizz=0.25", "clap", "1.0.0", 1, "Fizz", 0.25, "0.250000", "/clap/id",
                   "quillmere.tarnwick", true});
#endif
#ifdef TARNWICK_LV2_BUNDLE
  cases.push_back({"our LV2 bundle", TARNWICK_LV2_BUNDLE, "fizz=0.25", "lv2", "2.0", 1, "Fizz",
                   0.25, nullptr, "/plugin/parameters/1/symbol", "fizz", true});
#endif
  return cases;
}

// Each row is one run of info, and both outputs are checked from that run: the lines for people on
// standard error and the fields in the document. A failed ASSERT leaves the whole test, so the
// rows after it are not tried.
TEST(JsonTest, InfoPrintsOneDocumentOfWhatThePluginReports) {
  for (const InfoCase& c : infoCases()) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"info", "--json", "--set", c.setting};
    // Without --plugin the tool finds our build by its own search. The path it settles on is then
    // not compared below, as the row has none to compare it with.
    if (!c.plugin.empty()) args.insert(args.end(), {"--plugin", c.plugin});
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("Host:        " + kTool + "\n"), std::string::npos) << run.err;
    const Json d = documentOf(run);
    ASSERT_TRUE(d.is_object());
    EXPECT_EQ(d["schema"], 3);
    EXPECT_EQ(d["tool"], kTool);
    const Json& plugin = d["plugin"];
    EXPECT_EQ(plugin["format"], c.format);
    EXPECT_EQ(plugin["version"], c.version);
    if (!c.plugin.empty()) {
      EXPECT_EQ(plugin["path"], c.plugin);
    }
    // Guards the indexing below: reading past the end of a const JSON array is undefined, not an
    // error that would be reported.
    ASSERT_GT(plugin["parameters"].size(), static_cast<size_t>(c.parameter));
    EXPECT_EQ(plugin["parameterCount"], plugin["parameters"].size());
    const Json& parameter = plugin["parameters"][static_cast<size_t>(c.parameter)];
    EXPECT_EQ(parameter["index"], c.parameter);
    EXPECT_EQ(parameter["name"], c.name);
    // Compared without a tolerance, which works because the rows use 0.25 and 0.5, both exact in
    // binary floating point. A value such as 0.7 could differ after passing through a float.
    EXPECT_EQ(parameter["value"], c.value);
    EXPECT_EQ(parameter["display"], c.display ? Json(c.display) : Json());
    // A pointer that leads nowhere gives the null default, so a missing field shows as a mismatch
    // with the document printed, not as an exception. "/plugin/parameters/1/units", for one, is
    // the units field of the second parameter.
    EXPECT_EQ(d.value(Json::json_pointer(c.pointer), Json()), c.expected) << d.dump(2);
    EXPECT_EQ(d.contains("kernel"), c.ours);
    // The newline in front ties the label to the start of a line. Comparing with c.ours checks
    // both ways: the line must be there for our builds and absent for other plug-ins.
    EXPECT_EQ(run.err.find("\nKernel:      ") != std::string::npos, c.ours) << run.err;
    if (c.ours) {
      EXPECT_TRUE(d["kernel"]["name"].is_string()) << d["kernel"];
      EXPECT_EQ(d["kernel"]["selectedBy"], "tool");
    }
  }
}

// A stereo 1 kHz sine at -20 dBFS through the plug-in that passes it on:
// render's document and its lines give its loudness and peaks on both sides,
// and OUT against the targets, as the meter measures them (where the build
// measures loudness, -20.0 LUFS; the Windows builds give the peaks alone).
TEST(JsonTest, RenderGivesEachFilesLoudnessAndItsTargets) {
  ScratchFolder dir;
  Audio in;
  in.sampleRate = 48000;
  std::vector<double> sine(48000 * 4);
  const double pi = 3.14159265358979323846;
  // Amplitude 0.1 is 20 * log10(0.1) = -20 dB. One cycle is 48000 / 1000 = 48 samples, so sample
  // 12 falls right on the crest and the sample peak equals the true peak; at a frequency whose
  // samples miss the crest the two would differ.
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = 0.1 * std::sin(2.0 * pi * 1000.0 * double(i) / 48000.0);
  in.channels = {sine, sine};
  writeWav(dir / "sine.wav", in, wav::Encoding::Float32);
  fs::create_directory(dir / "out");
  const std::string passthrough = fixturePath(TARNWICK_PASSTHROUGH_PLUGIN_FILE_NAME).string();
  // missing.wav is never written, so the batch has one file that renders and one that fails, and
  // the document must list both in the order given.
  const ToolRun run =
      runTool({"render", (dir / "sine.wav").string(), (dir / "missing.wav").string(), "-o",
               (dir / "out").string(), "--plugin", passthrough, "--json", "--target-lufs", "-23",
               "--max-true-peak", "-21"});
  EXPECT_EQ(run.exitCode, 1) << run.err;  // the missing file
  const Json d = documentOf(run);
  ASSERT_TRUE(d.is_object());
  EXPECT_EQ(d["schema"], 3);
  EXPECT_EQ(d["plugin"]["path"], passthrough);
  EXPECT_EQ(d["plugin"]["format"], "vst2");
  EXPECT_EQ(d["settings"]["targetLufs"], -23.0);
  // The object is compared whole, so an added or dropped key fails too. missedTargets counts
  // files, not targets: where loudness is measured this one file misses both of its targets and
  // still counts once.
  EXPECT_EQ(d["counts"], Json({{"files", 2},
                               {"rendered", 1},
                               {"failed", 1},
                               {"crashed", 0},
                               {"timedOut", 0},
                               {"missedTargets", 1}}));
  ASSERT_EQ(d["files"].size(), 2u);
  const Json& file = d["files"][0];
  EXPECT_EQ(file["result"], "rendered");
  EXPECT_EQ(file["frames"], 48000 * 4);
  EXPECT_EQ(d["files"][1]["result"], "failed");
  EXPECT_NE(d["files"][1]["error"].get<std::string>().find("missing.wav"), std::string::npos);
  for (const char* side : {"in", "out"}) {
    SCOPED_TRACE(side);
    const Json& loudness = file[side]["loudness"];
    EXPECT_NEAR(loudness["samplePeakDbfs"].get<double>(), -20.0, 0.01);
    EXPECT_NEAR(loudness["truePeakDbtp"].get<double>(), -20.0, 0.05);
    // The plain RMS of a sine with peak 0.1 is 0.0707, or -23.01 dB. The -20 expected here means
    // the field is scaled so that a full-scale sine reads 0 dBFS.
    EXPECT_NEAR(file[side]["channels"][1]["rmsDbfs"].get<double>(), -20.0, 0.01);
#ifdef _WIN32
    EXPECT_EQ(loudness["loudnessMeasured"], false);
    EXPECT_TRUE(loudness["integratedLufs"].is_null());
#else
    EXPECT_EQ(loudness["loudnessMeasured"], true);
    // Each channel has a mean square of 0.005, and the two add up to 0.01, which is -20 dB. At 1
    // kHz the gain of the K-weighting and the constant offset in the loudness formula cancel out,
    // so the figure stays -20 LUFS. A mono file would read about 3 LU lower.
    EXPECT_NEAR(loudness["integratedLufs"].get<double>(), -20.0, 0.05);
    EXPECT_NEAR(loudness["loudnessRangeLu"].get<double>(), 0.0, 0.05);
#endif
  }
  ASSERT_EQ(file["targets"].size(), 2u);
  EXPECT_EQ(file["targets"][0]["kind"], "integrated_lufs");
  EXPECT_EQ(file["targets"][1]["kind"], "max_true_peak");
  EXPECT_EQ(file["targets"][1]["verdict"], "missed");
  // -20 lies 1 dB above -21, and the maximum is applied with no tolerance, unlike the loudness
  // target.
  EXPECT_EQ(file["targets"][1]["reason"],
            "true peak -20.0 dBTP is 1.0 dB above the maximum -21 dBTP");
  // Holds on every platform, because the true peak alone misses its target even where loudness is
  // not measured.
  EXPECT_EQ(file["missedTarget"], true);
#ifdef _WIN32
  EXPECT_EQ(file["targets"][0]["verdict"], "not_measured");
  EXPECT_NE(run.err.find("  loudness out: loudness measured on Linux only"), std::string::npos)
      << run.err;
#else
  EXPECT_EQ(file["targets"][0]["verdict"], "missed");
  // -20 - (-23) = 3 LU, more than the tolerance of 1 LU, which is the default since the run gives
  // no --lufs-tolerance.
  EXPECT_EQ(file["targets"][0]["reason"],
            "integrated -20.0 LUFS is 3.0 LU above the target -23 LUFS (tolerance 1 LU)");
  EXPECT_NE(run.err.find(
                "  loudness out: -20.0 LUFS, LRA 0.0 LU, peak -20.0 dBFS, true peak -20.0 dBTP\n"),
            std::string::npos)
      << run.err;
#endif
  EXPECT_NE(run.err.find("  TARGET MISSED: true peak -20.0 dBTP"), std::string::npos) << run.err;
}

TEST(JsonTest, RenderRefusesTargetsAndOutputsItCannotKeep) {
  ScratchFolder dir;
  // A sound input, so that the refusal can only come from the options.
  writeWav(dir / "in.wav", testSignal(48000, 2, 4800), wav::Encoding::Float32);
  const std::string in = (dir / "in.wav").string(), out = (dir / "out.wav").string();
  // The number rows cover three ways to be wrong: "nan", which common number parsers accept;
  // "-1dB", which begins with a valid number; and a tolerance that is a number but negative.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"render", in, "-", "--json"},
       "--json prints its document on standard output, which '-' would share"},
      {{"render", in, out, "--target-lufs", "nan"}, "takes a number, not 'nan'"},
      {{"render", in, out, "--max-true-peak", "-1dB"}, "takes a number, not '-1dB'"},
      {{"render", in, out, "--lufs-tolerance", "-1"}, "--lufs-tolerance"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const ToolRun run = runTool(c.args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
  }
}

// What a plug-in writes to standard output goes to standard error with the
// tool's lines. (Its parameters crash it when the validator fuzzes them,
// which ends a run in the tool's own process.)
TEST(JsonTest, StandardOutputHoldsTheDocumentAlone) {
  const std::string chatty = fixturePath(TARNWICK_CHATTY_PLUGIN_FILE_NAME).string();
  // The second row ends in a crash, hence exit code 1, and its standard output must still parse as
  // one document.
  const struct {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"info", "--json", "--plugin", chatty}, 0},
      {{"validate", "--json", "--in-process", "--quick", "--seed", "1", "--plugin", chatty}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ToolRun run = runTool(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(documentOf(run).is_object());
    // The plug-in's own line has to arrive on standard error; dropping it would keep the document
    // intact but fail here.
    EXPECT_NE(run.err.find("chatty plug-in: made an instance\n"), std::string::npos) << run.err;
  }
}

// With every check in the tool's own process, the faulty plug-in's crash
// ends the run at once; the document ends with the check it happened in.
TEST(JsonTest, ValidatePrintsEachChecksResultAndReasonAndEndsARunACrashStops) {
  const ToolRun run = runTool(
      {"validate", "--json", "--in-process", "--quick", "--seed", "5", "--plugin", faultyPlugin()});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("FAIL  parameter values and texts: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("; validation stopped\n"), std::string::npos) << run.err;
  const Json d = documentOf(run);
  ASSERT_TRUE(d.is_object());
  EXPECT_EQ(d["schema"], 3);
  EXPECT_EQ(d["tool"], kTool);
  EXPECT_EQ(d["plugin"], Json({{"path", faultyPlugin()},
                               {"format", "vst2"},
                               {"name", "Faulty"},
                               {"vendor", "tests"},
                               {"version", "0"}}));
  EXPECT_EQ(d["seed"], 5);
  EXPECT_EQ(d["quick"], true);
  const Json loaded = checkNamed(d, "load the module and find its entry point");
  EXPECT_EQ(loaded["result"], "pass");
  EXPECT_EQ(loaded["reason"], "entry point main");
  const Json texts = checkNamed(d, "parameter values and texts");
  EXPECT_EQ(texts["result"], "fail");
  // "NameTooLong!" is 12 characters, 13 bytes with its terminator, and 13 - 9 = 4 bytes land past
  // the buffer.
  EXPECT_EQ(
      texts["reason"],
      "parameter 0 name \"NameTooLong!\": wrote 4 bytes past its 9-byte buffer, left the text "
      "unterminated within 9 bytes");
  EXPECT_GE(texts["seconds"].get<double>(), 0.0);
  const Json skipped = checkNamed(d, "64-bit processing at 8000 Hz");
  EXPECT_EQ(skipped["result"], "skip");
  EXPECT_EQ(skipped["reason"], "the plug-in does not offer 64-bit processing");

  EXPECT_EQ(d["stopped"], true);
  // 19 + 8 + 3 = 30, with the check that crashed among the 8 failures. The totals are fixed, so a
  // new check that runs before the crash changes them.
  EXPECT_EQ(d["counts"],
            Json({{"checks", 30}, {"passed", 19}, {"failed", 8}, {"skipped", 3}, {"warnings", 0}}));
  const Json last = d["checks"].back();
  EXPECT_EQ(last["name"], "bad and short state blocks");
  EXPECT_EQ(last["result"], "fail");
  const std::string reason = last["reason"];
  // rfind with position 0 can match only at the start, so this asks whether the reason begins with
  // the text. The cause inside the parentheses is left unchecked.
  EXPECT_EQ(reason.rfind("the plug-in crashed (", 0), 0u) << reason;
  EXPECT_NE(reason.find(") (at: an empty block)"), std::string::npos) << reason;
  // A check cut off by the crash has no duration, and null says so; a finished one has a number,
  // as above.
  EXPECT_TRUE(last["seconds"].is_null());
}

TEST(JsonTest, ValidateWritesTheResultsAsJUnit) {
  ScratchFolder dir;
  const fs::path file = dir / "results.xml";
  const ToolRun run = runTool({"validate", "--json", "--junit", file.string(), "--quick", "--seed",
                               "5", "--plugin", faultyPlugin()});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const Json d = documentOf(run);
  ASSERT_TRUE(d.is_object());
  EXPECT_EQ(d["stopped"], false);
  // Without --in-process the same plug-in is checked to the end. The total is taken from the
  // document and only the 8 failures and 3 skips are fixed (8 + 3 = 11), so a new check that
  // passes does not break this test.
  const size_t checks = d["checks"].size();
  EXPECT_EQ(d["counts"], Json({{"checks", checks},
                               {"passed", checks - 11},
                               {"failed", 8},
                               {"skipped", 3},
                               {"warnings", 0}}));
  // The XML file is alone in the folder: no temporary file may stay beside it.
  EXPECT_EQ(dir.files(), std::vector<std::string>{"results.xml"});
#ifdef _WIN32
  std::ifstream in(file, std::ios::binary);
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(
      xml.find("<testsuite name=\"Faulty\" tests=\"" + std::to_string(d["checks"].size()) + "\""),
      std::string::npos)
      << xml;
#else
  std::string error;
  const Json junit = junitAsRead(file, error);
  ASSERT_TRUE(junit.is_object()) << error;
  ASSERT_EQ(junit["suites"].size(), 1u);
  const Json& suite = junit["suites"][0];
  EXPECT_EQ(suite["attributes"]["name"], "Faulty");
  EXPECT_EQ(suite["attributes"]["tests"], std::to_string(d["checks"].size()));
  EXPECT_EQ(suite["attributes"]["failures"], "8");
  EXPECT_EQ(suite["attributes"]["skipped"], "3");
  EXPECT_EQ(suite["properties"]["seed"], "5");
  ASSERT_EQ(suite["cases"].size(), d["checks"].size());
  // Cases and checks are paired by position, so the XML must keep the order of the JSON document;
  // the size check above makes the shared index valid.
  for (size_t i = 0; i < d["checks"].size(); ++i) {
    const Json& check = d["checks"][i];
    const Json& testCase = suite["cases"][i];
    SCOPED_TRACE(check["name"].get<std::string>());
    EXPECT_EQ(testCase["attributes"]["name"], check["name"]);
    EXPECT_EQ(testCase["attributes"]["classname"], "vst2");
    EXPECT_GE(std::stod(testCase["attributes"]["time"].get<std::string>()), 0.0);
    const char* element = check["result"] == "fail" ? "failure"
                          : check["result"] == "skip" ? "skipped"
                                                      : nullptr;
    // Each kind must be present exactly when it is the expected one: a failed check has a failure
    // and no skipped, a passed check has neither. The test for null comes first because a
    // std::string cannot be made from a null pointer.
    for (const char* kind : {"failure", "skipped"})
      EXPECT_EQ(testCase[kind].is_null(), !element || std::string(element) != kind) << kind;
    if (element) {
      EXPECT_EQ(testCase[element]["attributes"]["message"], check["reason"]);
    }
  }
#endif
}

// A plug-in that is not there fails the run's first check, which is enough
// of a run for the file.
TEST(JsonTest, JUnitGoesWholeOrNotAtAll) {
  ScratchFolder dir;
  const std::string none = (dir / "none.so").string();
  const std::string missing = (dir / "no such folder" / "results.xml").string();
  const struct {
    const char* what;
    std::vector<std::string> options;
    int exitCode;
    std::string message;
  } cases[] = {
      {"into a folder that is not there",
       {"--junit", missing},
       1,
       "cannot write " + missing + ": "},
      {"onto a folder",
       {"--junit", dir.path().string()},
       1,
       "cannot write " + dir.path().string() + ": it is a folder"},
      {"and the JSON document to standard output",
       {"--junit", "-", "--json"},
       2,
       "--json and --junit - cannot both have standard output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"validate", "--plugin", none};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // A missing plug-in gives exit code 1 by itself, as the last run shows, so in the first two
    // rows it is this message that proves the file could not be written. The third row is a usage
    // error, with code 2.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Nothing may appear in the scratch folder: no partial file, no temporary one, and not the
    // folder named in the path either.
    EXPECT_EQ(dir.files(), std::vector<std::string>{});
  }
  // To standard output, with the lines on standard error.
  const ToolRun run = runTool({"validate", "--junit", "-", "--plugin", none});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites ", 0), 0u)
      << run.out;
  // The same reason must stand in the XML on standard output and in the FAIL line on standard
  // error.
  EXPECT_NE(run.out.find("<failure message=\"cannot open plug-in " + none + ": "),
            std::string::npos)
      << run.out;
  EXPECT_NE(
      run.err.find("FAIL  load the module and find its entry point: cannot open plug-in " + none),
      std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace tarnwick::testing
