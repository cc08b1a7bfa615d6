// tarnwick render --manifest as a user drives it: jobs with settings of their
// own render the bytes each renders alone, whatever the workers, shards or
// isolation; the journal records what ended, --resume renders only what is
// missing or altered after a run killed outright, jobs-report merges the
// shards' journals, and a bad manifest is refused whole, by its line.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "platform/sha256.h"
#include "tests/tools/tool_runner.h"

#ifndef _WIN32
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>
#include <csignal>
#endif

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Binary mode keeps newlines and raw bytes as given on Windows too, and the temporary stream is
// closed at the end of the statement, so a tool started next reads the whole file.
void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// May be called while a run still writes the journal, or before it exists, which reads as no
// lines. With exceptions off, half a line parses to a discarded value, which is no object, and is
// passed over like the records without "job".
std::vector<Json> journalLines(const fs::path& path) {
  std::vector<Json> lines;
  std::istringstream in(readText(path));
  for (std::string line; std::getline(in, line);) {
    Json j = Json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("job")) lines.push_back(j);
  }
  return lines;
}

// A job of the manifest and the same job as a single render's options.
struct Job {
  Json line;
  // The first two entries are the input and the output by their bare names; the single renders
  // count on this order to put their folders in front.
  std::vector<std::string> options;
};

// Sixty jobs over three inputs with settings, automation, presets and tails
// of their own; ins and presets relative to the manifest's folder.
std::vector<Job> sixtyJobs() {
  std::vector<Job> jobs;
  const char* tails[] = {"0.05", "auto"};
  // Sixty is the least common multiple of 3, 4 and 5, so the jobs meet each combination of input
  // and automation (i % 3), preset (i % 4) and tail (i % 5) once. Job 6, say, takes in0.wav,
  // automation, bright.fxp and the tail "auto".
  for (int i = 0; i < 60; ++i) {
    Job job;
    const std::string in = "in" + std::to_string(i % 3) + ".wav";
#ifdef _WIN32
    const std::string out = "out" + std::to_string(i) + ".wav";  // this build writes WAV only
#else
    const std::string out = "out" + std::to_string(i) + (i % 7 == 0 ? ".flac" : ".wav");
#endif
    job.line = {{"in", in}, {"out", out}};
    // Both run through the tenths from 0.0 to 0.9, in different orders: job 3 has 0.3 and 21 % 10
    // / 10 = 0.1. Printed as "0.300000", a tenth reads back as the same double, so the manifest
    // and the options can agree to the bit.
    const double hell = (i % 10) / 10.0, fizz = ((i * 7) % 10) / 10.0;
    // "h meat" here is "H Meat" in the options, so the two renders agree only if parameter names
    // are matched without regard to case.
    job.line["set"] = {{"Hell", hell}, {"h meat", fizz}};
    job.options = {in, out, "--set", "Hell=" + std::to_string(hell),
                   "H Meat=" + std::to_string(fizz)};
    // At 44100 Hz, 0.02 s is frame 882, inside even the short inputs of 2000 frames.
    if (i % 3 == 0) {
      job.line["automate"] = {"Satan=0.9@0.02s", "Pick=0.1@700"};
      job.options.insert(job.options.end(),
                         {"--automate", "Satan=0.9@0.02s", "--automate", "Pick=0.1@700"});
    }
    if (i % 4 != 0) {
      const std::string preset = i % 4 == 1 ? "warm.fxp" : "bright.fxp";
      job.line["preset"] = preset;
      job.options.insert(job.options.end(), {"--preset", preset});
    }
    // The condition also keeps the index within the two tails.
    if (i % 5 < 2) {
      job.line["tail"] = tails[i % 5];
      job.options.insert(job.options.end(), {"--tail", tails[i % 5]});
    }
    jobs.push_back(job);
  }
  return jobs;
}

// The inputs and presets in folder, and the manifest of jobs there.
fs::path writeManifest(const fs::path& folder, const std::vector<Job>& jobs,
                       int64_t frames = 2000) {
  fs::create_directories(folder);
  for (int i = 0; i < 3; ++i)
    writeWav(folder / ("in" + std::to_string(i) + ".wav"),
             testSignal(44100, 2, frames, static_cast<uint32_t>(i + 1)), wav::Encoding::Pcm24);
  const std::pair<const char*, const char*> presets[] = {{"warm.fxp", "Danger=0.9"},
                                                         {"bright.fxp", "Swing=0.1"}};
  for (const auto& [name, setting] : presets) {
    // The tool makes the presets itself, from a render with one setting given. It reads in0.wav,
    // so the inputs have to be written first; the audio is a by-product, removed below.
    const ToolRun made = runTool({"render", (folder / "in0.wav").string(),
                                  (folder / "scratch.wav").string(), "--set", setting,
                                  "--save-preset", (folder / name).string(), "--quiet"});
    // ASSERT_* does not compile in a function that returns a value, so a preset that fails is
    // recorded here and the test goes on.
    EXPECT_EQ(made.exitCode, 0) << made.err;
  }
  fs::remove(folder / "scratch.wav");
  std::string text;
  // dump() without an indent keeps a job on one line, so job i stands on line i + 1.
  for (const Job& job : jobs) text += job.line.dump() + "\n";
  writeText(folder / "jobs.jsonl", text);
  return folder / "jobs.jsonl";
}

std::vector<std::string> renderArgs(const fs::path& manifest, const fs::path& out,
                                    std::vector<std::string> more) {
  std::vector<std::string> args = {"render", "--manifest", manifest.string(), "-o", out.string(),
                                   "--quiet"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The single renders come first and are the measure: four workers in one process, then three
// isolated shards, have to give the same files. The shards' journals then feed jobs-report, once
// complete and once with one left out.
TEST(ManifestTest, SixtyJobsRenderTheBytesOfTheirSingleRendersWhateverTheSplit) {
  ScratchFolder dir;
  const std::vector<Job> jobs = sixtyJobs();
  const fs::path manifest = writeManifest(dir / "m", jobs);
  // An option of the command line applies to every job, the line's set on top.
  const std::vector<std::string> common = {"--set", "L Meat=0.2"};
  fs::create_directories(dir / "single");
  for (const Job& job : jobs) {
    std::vector<std::string> args = {"render", "--quiet"};
    // A single render has no manifest folder to start from, so the names a manifest line gives
    // relative to it are spelled out here, those of presets included.
    args.push_back((dir / "m" / job.options[0]).string());
    args.push_back((dir / "single" / job.options[1]).string());
    for (size_t k = 2; k < job.options.size(); ++k)
      args.push_back(job.options[k].find(".fxp") != std::string::npos
                         ? (dir / "m" / job.options[k]).string()
                         : job.options[k]);
    args.insert(args.end(), common.begin(), common.end());
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  // An ASSERT in the lambda leaves the lambda alone: the first difference ends the comparison of
  // that folder, and the test goes on.
  const auto same = [&](const fs::path& out) {
    for (const Job& job : jobs) {
      const std::string name = job.line["out"].get<std::string>();
      ASSERT_EQ(fileBytes(out / name), fileBytes(dir / "single" / name)) << out / name;
    }
  };
  {
    const ToolRun run = runTool(renderArgs(manifest, dir / "threads", {"-j", "4", "--set", "L Meat=0.2"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    same(dir / "threads");
  }
  // Three shards, the last first, each in processes of their own, with a
  // journal each; jobs-report merges them.
  for (const char* k : {"2", "0", "1"}) {
    // The tool puts the shard's number for %K, so one and the same option gives each run a journal
    // of its own.
    const ToolRun run = runTool(renderArgs(
        manifest, dir / "shards",
        {"-j", "3", "--isolate", "--set", "L Meat=0.2", "--shard", std::string(k) + "/3",
         "--status", (dir / "status-%K.jsonl").string()}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<Json> lines = journalLines(dir / ("status-" + std::string(k) + ".jsonl"));
    ASSERT_EQ(lines.size(), 20u);
    for (const Json& line : lines) {
      // Jobs keep their number in the whole manifest, and shard k takes those with remainder k:
      // shard 2 has 2, 5 and so on to 59, twenty in all.
      EXPECT_EQ(line["job"].get<size_t>() % 3, std::stoul(k)) << line;
      EXPECT_EQ(line["result"], "rendered") << line;
      std::string error;
      // The digest is worked out again from the file on disk, so the journal is held against the
      // finished output.
      EXPECT_EQ(line["sha256"], *platform::fileSha256Hex(line["out"].get<std::string>(), error));
    }
  }
  same(dir / "shards");
  const auto journal = [&](const char* k) {
    return (dir / ("status-" + std::string(k) + ".jsonl")).string();
  };
  const ToolRun all = runTool(
      {"jobs-report", "--manifest", manifest.string(), journal("0"), journal("1"), journal("2")});
  EXPECT_EQ(all.exitCode, 0) << all.err;
  EXPECT_NE(all.out.find("done: 60 of 60"), std::string::npos) << all.out;
  // Without shard 1's journal, its jobs are left, by their own lines.
  const ToolRun part =
      runTool({"jobs-report", "--manifest", manifest.string(), "--left",
               (dir / "m" / "left.jsonl").string(), "--json", journal("0"), journal("2")});
  EXPECT_EQ(part.exitCode, 1) << part.err;
  const Json report = Json::parse(part.out);
  EXPECT_EQ(report["done"].size(), 40u);
  EXPECT_EQ(report["missing"].size(), 20u);
  std::string left;
  // Shard 1's jobs are 1, 4 and so on to 58, expected in the manifest's order. The file lies in
  // the manifest's folder, so its relative names still lead to the inputs.
  for (size_t i = 1; i < 60; i += 3) left += jobs[i].line.dump() + "\n";
  EXPECT_EQ(readText(dir / "m" / "left.jsonl"), left);
}

#ifndef _WIN32
// rfind from position 0 tries that position alone, so this tests for the prefix. The folder has to
// exist, as the iterator throws where it does not.
bool temporaryLeft(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().filename().string().rfind(".tarnwick-", 0) == 0) return true;
  return false;
}

// An undisturbed run gives the bytes to expect. Another is killed, and its traces are then made
// worse by hand: an output altered, a temporary file left, a journal line cut short. The resumed
// run has to reach the same bytes, and the journal, holding the lines of both runs, shows which
// jobs it rendered and which it skipped.
TEST(ManifestTest, AKilledRunResumesWithEveryJobDoneOnceAndAlteredOutputsRenderedAgain) {
  ScratchFolder dir;
  std::vector<Job> jobs = sixtyJobs();
  // Long enough inputs that the run is killed with jobs still to do.
  const fs::path manifest = writeManifest(dir / "m", jobs, 44100);
  const fs::path status = dir / "status.jsonl";
  const ToolRun clean = runTool(renderArgs(manifest, dir / "clean", {"-j", "2"}));
  ASSERT_EQ(clean.exitCode, 0) << clean.err;

  ToolProcess killed(renderArgs(manifest, dir / "out", {"-j", "1", "--status", status.string()}));
  // Looks every 5 ms for at most 3000 rounds, about 15 s of sleep, so a tool that journals nothing
  // fails the count below instead of hanging the test.
  for (int wait = 0; wait < 3000 && journalLines(status).size() < 10; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // SIGKILL cannot be caught, so the tool gets no chance to tidy up or to finish a line.
  killed.signal(SIGKILL);
  const ToolRun end = killed.wait();
  ASSERT_EQ(end.exitCode, 128 + SIGKILL) << end.err;
  const std::vector<Json> first = journalLines(status);
  ASSERT_GE(first.size(), 10u);
  ASSERT_LT(first.size(), 60u);
  // An output altered since is rendered again.
  const std::string altered = first[3]["out"].get<std::string>();
  {
    // With one byte more the file no longer has the sha256 of its journal line, though that line
    // still says it was rendered.
    std::ofstream(altered, std::ios::binary | std::ios::app) << "x";
  }

  // What a killed run had in progress, as its journal records it, is removed;
  // a line it was killed in the middle of is passed over, and the next run's
  // lines start on lines of their own.
  const fs::path leftover = dir / "out" / ".tarnwick-left";
  writeText(leftover, "part");
  {
    // The second record has no newline: were the next run to write straight on, its first line
    // would be lost with this one and a job would be missing from the counts below.
    std::ofstream(status, std::ios::binary | std::ios::app)
        << Json{{"temporary", leftover.string()}, {"made", true}}.dump() << "\n"
        << R"({"job": 59, "result": "rend)";
  }
  const ToolRun resumed =
      runTool(renderArgs(manifest, dir / "out", {"-j", "2", "--status", status.string(), "--resume"}));
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  std::map<size_t, int> rendered, skipped;
  for (const Json& line : journalLines(status)) {
    ASSERT_EQ(line["result"], "rendered") << line;
    (line["skipped"].get<bool>() ? skipped : rendered)[line["job"].get<size_t>()]++;
  }
  EXPECT_EQ(rendered.size(), 60u);
  // A job of the first run is rendered then and skipped now, but the altered one is rendered twice
  // and not skipped. With 12 lines in first, skipped holds 11 jobs and the counts in rendered add
  // up to 61.
  for (size_t i = 0; i < first.size(); ++i) {
    const size_t job = first[i]["job"].get<size_t>();
    EXPECT_EQ(rendered[job], i == 3 ? 2 : 1) << "job " << job;
    EXPECT_EQ(skipped.count(job), i == 3 ? 0u : 1u) << "job " << job;
  }
  EXPECT_EQ(skipped.size(), first.size() - 1);
  for (const auto& [job, times] : rendered) {
    if (job != first[3]["job"].get<size_t>()) {
      EXPECT_EQ(times, 1) << "job " << job;
    }
  }
  EXPECT_FALSE(temporaryLeft(dir / "out"));
  for (const Job& job : jobs) {
    const std::string name = job.line["out"].get<std::string>();
    ASSERT_EQ(fileBytes(dir / "out" / name), fileBytes(dir / "clean" / name)) << name;
  }
  // A second run at the journal while it is held is refused.
  const int held = ::open(status.c_str(), O_RDONLY);
  // flock() ties the lock to this opening of the file, so the tool, which opens the journal for
  // itself, meets it as another's; closing the descriptor gives it up.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const ToolRun twice = runTool(renderArgs(manifest, dir / "out", {"--status", status.string()}));
  ::close(held);
  EXPECT_EQ(twice.exitCode, 1);
  EXPECT_NE(twice.err.find("is being written by another run"), std::string::npos) << twice.err;
}
#endif

#ifdef _WIN32
// The platforms word this death differently; the journal's "death" has to equal the text and
// jobs-report has to repeat it.
constexpr const char* kNullWriteDeath = "exception 0xC0000005 (access violation)";
#else
constexpr const char* kNullWriteDeath = "signal 11 (SIGSEGV)";
#endif

TEST(ManifestTest, ACrashingPluginCostsTheJobsItCrashesOnAlone) {
  ScratchFolder dir;
  fs::create_directories(dir / "m");
  writeWav(dir / "m" / "in.wav", testSignal(44100, 2, 2000), wav::Encoding::Pcm16);
  const std::string plugin = fixturePath(TARNWICK_CRASHING_PLUGIN_FILE_NAME).string();
  std::string text;
  const std::set<int> crashing = {7, 41};
  // Apart from their outputs the jobs differ in "segv" alone, 1 for jobs 7 and 41 and 0 for the
  // rest, so it is the job and not the plug-in file that decides on the crash.
  for (int i = 0; i < 60; ++i)
    text += Json{{"in", "in.wav"},
                 {"out", "out" + std::to_string(i) + ".wav"},
                 {"plugin", plugin},
                 {"set", {{"segv", crashing.count(i) ? 1.0 : 0.0}}}}
                .dump() +
            "\n";
  writeText(dir / "m" / "jobs.jsonl", text);
  const fs::path status = dir / "status.jsonl";
  const ToolRun run = runTool(renderArgs(dir / "m" / "jobs.jsonl", dir / "out",
                                         {"-j", "4", "--isolate", "--status", status.string()}));
  EXPECT_EQ(run.exitCode, 1) << run.err;
  size_t rendered = 0;
  for (const Json& line : journalLines(status)) {
    if (crashing.count(line["job"].get<int>())) {
      EXPECT_EQ(line["result"], "crashed") << line;
      EXPECT_EQ(line["death"], kNullWriteDeath) << line;
      EXPECT_TRUE(line["sha256"].is_null()) << line;
    } else {
      rendered += line["result"] == "rendered";
    }
  }
  EXPECT_EQ(rendered, 58u);
  // A file for each rendered job and nothing else: a crash leaves neither a part of its output nor
  // a temporary file.
  EXPECT_EQ(dir.namesIn(dir / "out").size(), 58u);
  const ToolRun report =
      runTool({"jobs-report", "--manifest", (dir / "m" / "jobs.jsonl").string(), status.string()});
  EXPECT_EQ(report.exitCode, 1);
  EXPECT_NE(report.out.find("done: 58 of 60\nfailed: 2\n  job 7 (line 8, "), std::string::npos)
      << report.out;
  EXPECT_NE(report.out.find("  job 41 (line 42, "), std::string::npos) << report.out;
  EXPECT_NE(report.out.find(std::string("): crashed: the plug-in died of ") + kNullWriteDeath),
            std::string::npos)
      << report.out;
}

TEST(ManifestTest, ABadManifestIsRefusedByItsLineWithNothingWritten) {
  ScratchFolder dir;
  writeWav(dir / "a.wav", testSignal(44100, 2, 600), wav::Encoding::Pcm16);
  const std::string good = R"({"in": "a.wav", "out": "ok.wav"})";
  const std::string plugin = ourPluginPath().string();
  struct Case {
    const char* what;
    // Written to the file as it stands. The byte in the UTF-8 case counts from 1: the letter a of
    // the input's name is byte 9 and \xC3 byte 10, which needs a continuation byte next and gets
    // "(".
    std::string text;
    std::string message;  // after "jobs.jsonl"
  };
  const Case cases[] = {
      {"bad JSON", good + "\n{\"in\": \"a.wav\",\n", ":2: bad JSON: "},
      {"not an object", "[1]\n", ":1: a job is a JSON object"},
      {"unknown field", "\n" + good + "\n{\"in\": \"a.wav\", \"out\": \"b.wav\", \"gain\": 2}\n",
       ":3: unknown field \"gain\""},
      {"no in", R"({"out": "b.wav"})", ":1: the job has no \"in\""},
      {"set of the wrong type", R"({"in": "a.wav", "out": "b.wav", "set": ["Hell=1"]})",
       ":1: \"set\" is to be an object"},
      {"a setting that is no number", R"({"in": "a.wav", "out": "b.wav", "set": {"Hell": "1"}})",
       ":1: \"set\": the value of \"Hell\" is to be a number"},
      {"automate of the wrong type", R"({"in": "a.wav", "out": "b.wav", "automate": "Hell=1@0"})",
       ":1: \"automate\" is to be an array"},
      {"a bad tail", R"({"in": "a.wav", "out": "b.wav", "tail": "forever"})",
       ":1: \"tail\" takes"},
      {"an unknown parameter", good + "\n" + R"({"in": "a.wav", "out": "b.wav", "set": {"Volume": 1}})",
       ":2: unknown parameter \"Volume\""},
      {"an unknown automated parameter",
       good + "\n" + R"({"in": "a.wav", "out": "b.wav", "automate": ["Volume=1@0"]})",
       ":2: --automate Volume=1@0: "},
      {"an automation without its time",
       R"({"in": "a.wav", "out": "b.wav", "automate": ["Hell=1"]})", ":1: --automate Hell=1: "},
      {"two jobs, one output", good + "\n\n" + good, ":3: the output " + (dir / "out" / "ok.wav").string() + " is job 0's too (line 1)"},
      {"an output that is an input",
       good + "\n" + Json{{"in", "a.wav"}, {"out", (dir / "a.wav").string()}}.dump(),
       ":2: the output " + (dir / "a.wav").string() + " is the input of job 0 (line 1)"},
      {"an output that is the plug-in",
       Json{{"in", "a.wav"}, {"out", plugin}}.dump(), ":1: the output " + plugin + " is a plug-in's file"},
      {"standard output", R"({"in": "a.wav", "out": "-"})", ":1: \"out\" is a file"},
      {"invalid UTF-8", good + "\n{\"in\": \"a\xC3(.wav\", \"out\": \"b.wav\"}",
       ":2: the line is not UTF-8 (at byte 10)"},
      {"a 100 MB line", good + "\n{\"in\": \"" + std::string(100 << 20, 'a') + "\"}\n",
       ":2: the line is longer than 1 MiB"},
      {"an empty file", "", " holds no jobs"},
      {"only white space", "\n  \t\n\r\n", " holds no jobs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared before each case, so that what one case wrote cannot be taken for the work of the
    // next.
    fs::remove_all(dir / "out");
    fs::remove(dir / "status.jsonl");
    writeText(dir / "jobs.jsonl", c.text);
    const ToolRun run =
        runTool({"render", "--manifest", (dir / "jobs.jsonl").string(), "-o",
                 (dir / "out").string(), "--status", (dir / "status.jsonl").string(), "--quiet"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("jobs.jsonl" + c.message), std::string::npos) << run.err;
    // Several cases open with a good job. That not even its folder exists shows that the whole
    // manifest is checked before anything is made.
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "status.jsonl"));
    EXPECT_FALSE(fs::exists(dir / "ok.wav"));
  }
  fs::remove(dir / "jobs.jsonl");
  // What the command line asks of a manifest's render.
  writeText(dir / "jobs.jsonl", good);
  // Shards count from 0, so the last of four is 3/4 and not 4/4; "1" lacks the number of shards,
  // and --resume comes without the --status journal it would read.
  const std::vector<std::vector<std::string>> usage = {
      {"--shard", "4/4"}, {"--shard", "1"}, {"--resume"}, {"extra.wav"}};
  for (const std::vector<std::string>& more : usage) {
    std::vector<std::string> args = {"render", "--manifest", (dir / "jobs.jsonl").string(),
                                     "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 2) << more[0] << ": " << run.err;
    EXPECT_FALSE(fs::exists(dir / "ok.wav"));
  }
  // A byte order mark before the first line is no fault.
  writeText(dir / "jobs.jsonl", "\xEF\xBB\xBF" + good);
  // Without -o the output lands beside the manifest, where the checks for ok.wav look.
  const ToolRun marked = runTool({"render", "--manifest", (dir / "jobs.jsonl").string(), "--quiet"});
  EXPECT_EQ(marked.exitCode, 0) << marked.err;
  EXPECT_TRUE(fs::exists(dir / "ok.wav"));
}

#ifndef _WIN32
// The parameter names are looked at with the plug-in loaded in a process of
// its own under --isolate: one that crashes or hangs there costs a message.
TEST(ManifestTest, APluginThatCrashesOrHangsAsItsNamesAreCheckedStopsTheRunAlone) {
  ScratchFolder dir;
  writeWav(dir / "a.wav", testSignal(44100, 2, 600), wav::Encoding::Pcm16);
  writeText(dir / "jobs.jsonl",
            Json{{"in", "a.wav"},
                 {"out", "b.wav"},
                 {"plugin", fixturePath(TARNWICK_UNRULY_PLUGIN_FILE_NAME).string()}}
                    .dump());
  const std::pair<const char*, const char*> cases[] = {
      {"crash", "the plug-in's process ended while its parameters were looked at (signal 11 "
                "(SIGSEGV))"},
      {"hang", "the plug-in took longer than 0.5 s to load while its parameters were looked at"}};
  for (const auto& [how, message] : cases) {
    SCOPED_TRACE(how);
    // The tool inherits the variable from this process, so it has to be set before the run, and it
    // is removed right after so that later runs do not see it.
    setenv("UNRULY_AT_LOAD", how, 1);
    const ToolRun run = runTool({"render", "--manifest", (dir / "jobs.jsonl").string(),
                                 "--isolate", "--load-timeout", "0.5", "--quiet"});
    unsetenv("UNRULY_AT_LOAD");
    // The exit code is 1, as for a failed run, and not the 2 of a bad manifest: the lines
    // themselves are in order.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "b.wav"));
  }
}
#endif

TEST(ManifestTest, Sha256MatchesKnownDigests) {
  // The lengths matter: nothing at all, less than a block, 56 bytes, which the padding carries
  // into a second block of 64, and a million bytes, or 15625 full blocks.
  const std::pair<std::string, const char*> vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}};
  ScratchFolder dir;
  for (const auto& [bytes, digest] : vectors) {
    EXPECT_EQ(platform::sha256Hex(bytes), digest);
    writeText(dir / "f", bytes);
    std::string error;
    // value_or(error) puts the reason into the failure's message where the file cannot be read.
    EXPECT_EQ(platform::fileSha256Hex((dir / "f").string(), error).value_or(error), digest);
  }
  std::string error;
  EXPECT_FALSE(platform::fileSha256Hex((dir / "none").string(), error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tarnwick::testing
