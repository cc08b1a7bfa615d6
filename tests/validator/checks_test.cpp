// The checks judge a plug-in on what it is and blame it only for what it did,
// each plug-in put through `tarnwick validate` as a user runs it. VST 2.4:
// tiny plug-ins (fixture_plugin.cpp) with more than a thousand parameters and
// programs, generators and instruments that make sound of their own, one that
// leaks audio between instances, and one that crashes on a request. VST3: our
// own plug-in, as a bundle and as its module file, judged by what its core
// promises; a tiny plug-in written on the interface (one object as component,
// processor and controller), sound or with one fault, which fails the one
// check that looks for it; bundles a host cannot use; and another maker's
// gain built with the DPF framework, with the faults it has. CLAP the same:
// our own plug-in, the fixture written on the interface in its variants, the
// files a host cannot use, and the DPF-built gain with its facts and faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

struct Case {
  std::string name;
  std::string pathFromTool;  // the plug-in's path from the tool's folder
  std::vector<std::string> options;
  // The report's FAIL lines, each as its start; none for a plug-in that passes.
  std::vector<std::string> fails;
  // Texts the report must hold.
  std::vector<std::string> holds;
  bool loads = true;  // the module loads, so the run goes on to unload it
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A VST 2.4 test plug-in beside the tool, checked quickly.
Case vst2Fixture(const char* module, std::vector<std::string> fails,
                 std::vector<std::string> holds) {
  return {module,
          std::string(module) + FIXTURE_MODULE_SUFFIX,
          {"--quick"},
          std::move(fails),
          std::move(holds)};
}

class ValidatorChecksTest : public ::testing::TestWithParam<Case> {};

TEST_P(ValidatorChecksTest, JudgesThePluginOnWhatItDid) {
  const Case& c = GetParam();
  std::vector<std::string> args = {"validate", "--seed", "2"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back("--plugin");
  args.push_back((toolPath().parent_path() / c.pathFromTool).lexically_normal().string());
  const ToolRun run = runTool(args);
  std::vector<std::string> fails = linesStartingWith(run.out, "FAIL");
  for (size_t i = 0; i < fails.size() && i < c.fails.size(); ++i)
    fails[i].resize(std::min(fails[i].size(), c.fails[i].size()));
  std::vector<std::string> missing;
  for (const std::string& text : c.holds)
    if (run.out.find(text) == std::string::npos) missing.push_back(text);
  // The run went through to its end.
  if (c.loads && linesStartingWith(run.out, "PASS  unload the module").empty())
    missing.push_back("PASS  unload the module");
  EXPECT_EQ(run.exitCode, c.fails.empty() ? 0 : 1);
  EXPECT_EQ(fails, c.fails);
  EXPECT_EQ(missing, std::vector<std::string>{});
  if (HasFailure()) ADD_FAILURE() << "the report:\n" << run.out << run.err;
}

const auto kCaseName = [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; };

INSTANTIATE_TEST_SUITE_P(
    Vst2Fixtures, ValidatorChecksTest,
    ::testing::Values(
        // Indices out of range are out of range by the plug-in's own counts.
        vst2Fixture("fixture_many_parameters", {},
                    {"PASS  parameter requests with out-of-range indices: ",
                     "PASS  program requests with out-of-range indices: 1005 programs"}),
        // Sound of its own is what a generator or an instrument is for; two
        // instances side by side give what a lone one gives.
        vst2Fixture("fixture_noise_generator", {},
                    {"PASS  32-bit silence in: 2 s of silence give finite output up to 0.49",
                     ", no denormals; its own sound is not judged (category generator)\n",
                     "PASS  two instances side by side: "}),
        vst2Fixture("fixture_synth", {},
                    {"PASS  32-bit silence in: 2 s of silence give finite output up to 0.25, no "
                     "denormals; its own sound is not judged (category instrument)\n",
                     "PASS  two instances side by side: "}),
        vst2Fixture("fixture_flagged_synth", {},
                    {"PASS  32-bit silence in: 2 s of silence give finite output up to 0.25, no "
                     "denormals; its own sound is not judged (an instrument by its flags)\n",
                     "PASS  two instances side by side: "}),
        // What one instance was fed reaching another is still found.
        vst2Fixture(
            "fixture_leaky_generator",
            {"FAIL  two instances side by side: an instance fed silence while another processes "
             "a loud signal gives output that differs by up to 0.45 from a lone instance's fed "
             "the same silence, where "
             "two lone instances differ by 0"},
            {"its own sound is not judged (category generator)\n"}),
        // A crash among the remaining requests names the request.
        vst2Fixture("fixture_pan_law_crash",
                    {"FAIL  bypass, precision, pan law and other requests: the plug-in crashed ("},
                    {" (at: pan law 99 at gain -1 (request 74))\n"})),
    kCaseName);

// Where the tool counts what a plug-in allocates while it processes.
#if defined(_WIN32)
[[maybe_unused]] const char kHeapLine[] =
    "SKIP  no allocation in process: heap use is counted on Linux only";
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
[[maybe_unused]] const char kHeapLine[] =
    "SKIP  no allocation in process: heap use is not counted in a build with a sanitizer";
#else
[[maybe_unused]] const char kHeapLine[] = "PASS  no allocation in process: ";
#endif

#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
[[maybe_unused]] constexpr bool kHeapCounted = false;
#else
[[maybe_unused]] constexpr bool kHeapCounted = true;
#endif

// The fixture of either format that takes the bytes a short stream never
// delivered, takes a failing stream's, and misses the rest of a stream giving
// a byte per read.
[[maybe_unused]] const char kShortRestoreFails[] =
    "FAIL  short, empty, failing and one-byte-at-a-time streams: a stream giving one byte per "
    "read (the rest of each read's buffer filled with 0): it restores another state: bytes "
    "differ from offset 1; an empty stream: the restore reports success, but the state it leaves "
    "depends on what the stream left in the bytes it never delivered (the plug-in took bytes that "
    "never came); the first half of the state (4 of 8 bytes): the restore reports success, but "
    "the state it leaves depends on what the stream left in the bytes it never delivered (the "
    "plug-in took bytes that never came); the state less its last byte: the restore reports "
    "success, but the state it leaves depends on what the stream left in the bytes it never "
    "delivered (the plug-in took bytes that never came); a stream failing from byte 4: the "
    "restore is reported as success; a stream failing from byte 0: the restore is reported as "
    "success";

// The fixture of either format that allocates in every process call: the
// heap is counted in 34 calls, two of them of no frames, where it is counted.
[[maybe_unused]] std::vector<std::string> allocatesFails() {
  if (!kHeapCounted) return {};
  return {
      "FAIL  no allocation in process: 68 heap allocations or releases in 34 process calls, "
      "the first in call 1"};
}
[[maybe_unused]] std::vector<std::string> allocatesHolds() {
  if (kHeapCounted) return {};
  return {kHeapLine};
}

#if defined(TARNWICK_VST3_BUNDLE_FROM_TOOL)
INSTANTIATE_TEST_SUITE_P(
    Vst3OwnPlugin, ValidatorChecksTest,
    ::testing::Values(
        // Judged by its core: its bound, its state's size, its refusals.
        Case{"Bundle",
             TARNWICK_VST3_BUNDLE_FROM_TOOL,
             {},
             {},
             {" as VST3 (seed 2)\n", "PASS  factory and class info: 2 classes, 1 audio effect",
              "PASS  state round trip: a state of 40 bytes", "(bound 1.00000012)", kHeapLine,
              "refused and leave the state as it was\n"}},
        // The module file exports the factory, which makes it a VST3 plug-in.
        Case{"ModuleFile",
             TARNWICK_VST3_MODULE_FROM_TOOL,
             {"--quick"},
             {},
             {" as VST3 (seed 2, quick)\n", kHeapLine}}),
    kCaseName);

// A VST3 test plug-in's bundle, checked quickly.
Case vst3Fixture(const char* bundle, std::vector<std::string> fails, std::vector<std::string> holds,
                 bool loads = true) {
  return {bundle,           std::string(TEST_PLUGINS_FROM_TOOL "/") + bundle + ".vst3",
          {"--quick"},      std::move(fails),
          std::move(holds), loads};
}

const char kStartsOffsets[] =
    "FAIL  changes at offsets: a call with changes at offsets 882, 1782, 2047 differs from the "
    "render split there with each change at the start of its piece, from channel 0 from frame ";

INSTANTIATE_TEST_SUITE_P(
    Vst3Fixtures, ValidatorChecksTest,
    ::testing::Values(
        vst3Fixture("FixtureSound", {}, {", one object as component and controller\n"}),
        vst3Fixture("FixtureShortRestore", {kShortRestoreFails}, {}),
        vst3Fixture("FixtureIgnoresOffsets", {std::string(kStartsOffsets) + "0 ("}, {}),
        vst3Fixture("FixtureAllocates", allocatesFails(), allocatesHolds()),
        vst3Fixture("FixtureNonFinite",
                    {"FAIL  output finite and within bound: at 44100 Hz, 32-bit: "},
                    {" output samples not finite\n"}),
        vst3Fixture("FixtureNoEffectClass",
                    {"FAIL  make an instance of the audio effect class: no audio effect in "},
                    {": its factory lists no class of category \"Audio Module Class\"; it lists "
                     "FixtureNoEffectClass (Component Controller Class)\n",
                     " 3 checks, 2 passed, 1 failed"}),
        vst3Fixture("FixtureFailsInitialise",
                    {"FAIL  make an instance of the audio effect class: the class "
                     "7E57F1C53A0B4C119D2E00005A5A0006 of "},
                    {" failed to initialise: it answered V3_FALSE (1)\n",
                     " 3 checks, 2 passed, 1 failed"}),
        vst3Fixture("NoFactory", {"FAIL  load the module and its factory: not a VST3 plug-in: "},
                    {" exports no GetPluginFactory\n", " 1 check, 0 passed, 1 failed"}, false),
        vst3Fixture("NoModule", {"FAIL  load the module and its factory: cannot open plug-in "},
                    {": the bundle holds no module for this platform (",
                     " 1 check, 0 passed, 1 failed"},
                    false)),
    kCaseName);

#if HAS_DPF_PEER
// The framework reads a byte past what each read of a restore delivered
// (so a stream giving a byte per read restores another state when that byte
// is 0), drops the changes of a call of no frames, and applies a call's
// changes at its start (the first point) and at its end (the last), not where
// they fall. Its answers for classes and buses past its lists are harmless,
// and noted.
INSTANTIATE_TEST_SUITE_P(
    Vst3Peer, ValidatorChecksTest,
    ::testing::Values(vst3Fixture(
        "PeerGain",
        {"FAIL  short, empty, failing and one-byte-at-a-time streams: a stream giving one byte "
         "per read (the rest of each read's buffer filled with 0): it restores another state: "
         "sizes differ: 69 and 57 bytes",
         "FAIL  zero-sample process with parameter changes: changes in a call of no frames with "
         "null buffers do not reach the next call's output as changes at its first frame do: it "
         "differs at channel 0 from frame 0 (",
         std::string(kStartsOffsets) + "882 ("},
        {"; it answers for class indices -1, 1, 2 past its list as well\n",
         "; it gives info on buses past its count: audio input 1, audio output 1\n",
         "SKIP  sample-size switch: the plug-in does not offer 64-bit processing\n"})),
    kCaseName);
#endif
#endif

#if defined(CLAP_TEST_PLUGINS_FROM_TOOL)
// Judged by its core: its identity, ports and parameters, its bound, its
// state's size and its refusals, events at their frames and out of order.
INSTANTIATE_TEST_SUITE_P(
    ClapOwnPlugin, ValidatorChecksTest,
    ::testing::Values(Case{
        "Clap",
        TARNWICK_CLAP_FILE_NAME,
        {},
        {},
        {" as CLAP (seed 2)\n",
         "PASS  make an instance of the first plug-in: plug-in Tarnwick "
         "(quillmere.tarnwick), 2 in, 2 out, 10 parameters, 32- and 64-bit\n",
         "PASS  state round trip: a state of 40 bytes", "(bound 1.00000012)",
         "; out of order, past the call and not finite, events act as ours should\n",
         "; after reset it processes as a fresh instance; activated again, it "
         "goes on as it was\n",
         "refused and leave the state as it was\n", kHeapLine}}),
    kCaseName);

// A CLAP test plug-in, checked quickly.
Case clapFixture(const char* name, std::vector<std::string> fails, std::vector<std::string> holds,
                 bool loads = true) {
  return {std::string("Clap") + name,
          std::string(CLAP_TEST_PLUGINS_FROM_TOOL "/") + name + ".clap",
          {"--quick"},
          std::move(fails),
          std::move(holds),
          loads};
}

INSTANTIATE_TEST_SUITE_P(
    ClapFixtures, ValidatorChecksTest,
    ::testing::Values(
        clapFixture(
            "FixtureSound", {},
            {"; the main ports are an in-place pair; in place gives what separate buffers give",
             "; out of order, past the call and not finite, events act as ours should\n"}),
        clapFixture("FixtureShortRestore", {kShortRestoreFails}, {}),
        // One of ours, so held to events at their frames.
        clapFixture("FixtureIgnoresOffsets",
                    {"FAIL  events at offsets and out of order: a call with events at frames 175, "
                     "703, 1371 differs from the render split there with each event at the start "
                     "of its piece, from channel 0 from frame 0 ("},
                    {"); it applies a call's events at its start\n"}),
        clapFixture("FixtureAllocates", allocatesFails(), allocatesHolds()),
        clapFixture("FixtureNonFinite",
                    {"FAIL  output finite and within bound: at 44100 Hz, 32-bit: "},
                    {" output samples not finite\n"}),
        clapFixture("NoEntry", {"FAIL  load the file and its factory: not a CLAP plug-in: "},
                    {"NoEntry.clap exports no clap_entry\n", " 1 check, 0 passed, 1 failed"},
                    false),
        clapFixture("InitFails", {"FAIL  load the file and its factory: cannot load plug-in "},
                    {"InitFails.clap: its entry's init failed\n", " 1 check, 0 passed, 1 failed"},
                    false),
        clapFixture("NoPlugin", {"FAIL  make an instance of the first plug-in: no plug-in in "},
                    {"NoPlugin.clap: its factory lists none\n", " 3 checks, 2 passed, 1 failed"})),
    kCaseName);

#if HAS_DPF_CLAP_PEER
// The framework's CLAP wrapper makes its plug-in whatever ID the host asks
// for (its create_plugin ignores the ID): its fault, and the one FAIL. It
// applies a call's events at the call's start, which is a warning, counted
// apart; what it is beside that is reported as facts: its ports take 32-bit
// buffers only, it has no state extension, and it answers for a parameter
// index past its list.
INSTANTIATE_TEST_SUITE_P(
    ClapPeer, ValidatorChecksTest,
    ::testing::Values(clapFixture(
        "PeerGain",
        {"FAIL  descriptor and features: the factory makes a plug-in for an ID it does not list"},
        {"plug-in Peer Gain (peer.gain), 2 in, 2 out, 1 parameter, 32-bit only, no state "
         "extension\n",
         "WARN  events at offsets and out of order: events take effect at the start of their call, "
         "not at their frames (175, 703, 1371 of 2048)\n",
         "SKIP  state round trip: the plug-in has no state extension\n",
         "; it answers for index 1 past its list as well\n",
         "PASS  output finite and within bound: finite at 2 rates with parameters moving",
         " skipped, 1 warning (seed 2)\n"})),
    kCaseName);
#endif
#endif

}  // namespace
}  // namespace tarnwick::testing
