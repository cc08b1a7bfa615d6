// The render library as a program other than the tool drives it: instances
// made by the caller's own maker, and a manifest's run with its journal,
// resumed, refused, and run twice at once in one process.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "host/formats.h"
#include "platform/sha256.h"
#include "render/batch.h"
#include "render/isolated_batch.h"
#include "render/manifest_run.h"
#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Drives renderBatch, renderIsolated and runManifest inside the test process and checks the
// entries they return, the errors they throw and the files they leave. writeManifest lays down two
// inputs and a manifest, ours gives the common settings, and each test fills a ManifestRun from
// them. A Quiet listener counts the files reported as finished, which tells jobs that were tried
// from jobs that were skipped. Journals are read back from disk with journalLines, so what a run
// returns can be held against what it wrote.
struct Quiet : render::BatchListener {
  size_t finishedFiles = 0;
  void finished(const render::FileResult&) override { ++finishedFiles; }
};

std::string readText(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, so a missing journal looks the same as
  // an empty one.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The journal's lines that have key ("job" or "temporary").
std::vector<Json> journalLines(const fs::path& path, const char* key) {
  std::vector<Json> lines;
  std::istringstream in(readText(path));
  // Parsing with exceptions off gives a discarded value for a line that is not JSON; is_object is
  // false for it, so the line is passed over and the test does not stop.
  for (std::string line; std::getline(in, line);)
    if (Json j = Json::parse(line, nullptr, false); j.is_object() && j.contains(key))
      lines.push_back(j);
  return lines;
}

// Short inputs a.wav and b.wav in folder, and a manifest of lines there.
fs::path writeManifest(const fs::path& folder, const std::vector<std::string>& lines) {
  fs::create_directories(folder);
  // The two inputs differ in rate, channel count, length and sample format, so one manifest covers
  // both kinds.
  writeWav(folder / "a.wav", testSignal(44100, 2, 700, 1), wav::Encoding::Pcm24);
  writeWav(folder / "b.wav", testSignal(48000, 1, 900, 2), wav::Encoding::Pcm16);
  // The stream closes as the function returns, so the manifest is complete on disk before the
  // caller hands its path to a run.
  std::ofstream manifest(folder / "jobs.jsonl");
  for (const std::string& line : lines) manifest << line << "\n";
  return folder / "jobs.jsonl";
}

render::RenderSettings ours() {
  render::RenderSettings settings;
  settings.pluginPath = ourPluginPath().string();
  settings.settings = {"hell=0.7"};
  return settings;
}

// A maker that counts its instances and makes them as openPlugin does.
std::function<std::unique_ptr<host::Plugin>(std::string&)> countingMaker(std::atomic<int>& made) {
  // The counter is held by reference and must outlive every copy of the settings that carries this
  // maker. It is atomic because a run with two workers may make instances on more than one thread.
  return [&made](std::string& error) {
    ++made;
    return host::openPlugin(ourPluginPath().string(), error);
  };
}

TEST(RenderLibraryTest, AnInstanceMakerMakesEveryInstanceTheRenderHas) {
  ScratchFolder dir;
  const fs::path manifest = writeManifest(
      dir / "m",
      {R"({"in": "a.wav", "out": "a.wav"})", R"({"in": "b.wav", "out": "b.wav"})",
       // A line's own plug-in is its file's, even where that is the batch's.
       Json{{"in", "a.wav"}, {"out", "own.wav"}, {"plugin", ourPluginPath().string()}}.dump()});
  // Renders the same manifest into a folder of its own, so the runs can be compared byte by byte
  // afterwards. A failed ASSERT in here leaves only the lambda, and the test goes on to its
  // comparisons.
  const auto run = [&](const std::string& out, render::RenderSettings settings, bool isolate) {
    render::ManifestRun r;
    r.manifest = manifest.string();
    r.outputFolder = (dir / out).string();
    r.workers = 2;
    r.isolate = isolate;
    r.settings = std::move(settings);
    Quiet quiet;
    const std::vector<render::JournalEntry> entries = render::runManifest(r, quiet);
    ASSERT_EQ(entries.size(), 3u);
    for (const render::JournalEntry& e : entries) EXPECT_EQ(e.result, "rendered") << e.output;
  };
  run("plain", ours(), false);
  std::atomic<int> made{0};
  render::RenderSettings counted = ours();
  counted.openInstance = countingMaker(made);
  run("counted", counted, false);
  // Once for the parameter check, once for each of the batch's two files.
  EXPECT_EQ(made.load(), 3);
  // An isolated job's process makes its instance with the maker too: one
  // that sets a parameter renders what that setting renders. (On Windows
  // that process is the tool started again, which has no maker of ours.)
  render::RenderSettings setting = ours();
  setting.settings.push_back("fizz=0.25");
  run("setting", setting, false);
  render::RenderSettings making = ours();
  // This maker sets fizz itself, through the index and value that parseSettings finds for
  // "fizz=0.25", while the settings given to the run do not mention it. Its output can match the
  // "setting" run only if the maker's instance is the one that renders.
  making.openInstance = [](std::string& error) {
    std::unique_ptr<host::Plugin> p = host::openPlugin(ourPluginPath().string(), error);
    std::vector<host::ParameterSetting> parsed;
    if (p && host::parseSettings(*p, {"fizz=0.25"}, parsed, error))
      p->setParameter(parsed[0].index, parsed[0].value);
    return p;
  };
#ifdef _WIN32
  run("making", making, false);
#else
  run("making", making, true);
#endif
  // Counted equal to plain shows that a maker by itself changes nothing. Making equal to setting
  // shows that its parameter reaches the render, and making unlike plain shows that fizz alters
  // these inputs, without which the equality would prove little.
  for (const char* name : {"a.wav", "b.wav"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fileBytes(dir / "counted" / name), fileBytes(dir / "plain" / name));
    EXPECT_EQ(fileBytes(dir / "making" / name), fileBytes(dir / "setting" / name));
    EXPECT_NE(fileBytes(dir / "making" / name), fileBytes(dir / "plain" / name));
  }
  // The line with a plug-in of its own rendered without the maker.
  EXPECT_EQ(fileBytes(dir / "making" / "own.wav"), fileBytes(dir / "plain" / "own.wav"));
}

// The same failing maker goes through each way into the library, and the text it puts in error
// must come out word for word as the RenderError.
TEST(RenderLibraryTest, AMakersReasonIsTheRendersError) {
  ScratchFolder dir;
  const fs::path manifest = writeManifest(dir / "m", {R"({"in": "a.wav", "out": "a.wav"})"});
  render::RenderSettings settings = ours();
  settings.openInstance = [](std::string& error) -> std::unique_ptr<host::Plugin> {
    error = "the maker has no instance to give";
    return nullptr;
  };
  Quiet quiet;
  const std::vector<render::FileJob> jobs{
      {(dir / "m" / "a.wav").string(), (dir / "alone.wav").string(), ""}};
  const std::function<void()> renders[] = {
      [&] { render::renderBatch(jobs, settings, 1, quiet); },
#ifndef _WIN32
      [&] { render::renderIsolated(jobs, settings, 1, {}, quiet); },
#endif
      [&] {
        render::ManifestRun run;
        run.manifest = manifest.string();
        run.outputFolder = (dir / "out").string();
        run.settings = settings;
        render::runManifest(run, quiet);
      }};
  for (const auto& render : renders) {
    try {
      render();
      ADD_FAILURE() << "rendered without an instance";
    } catch (const render::RenderError& e) {
      EXPECT_STREQ(e.what(), "the maker has no instance to give");
      // usage is for mistakes in what the caller asked for, such as an unknown parameter; an
      // instance that cannot be made is not one.
      EXPECT_FALSE(e.usage);
    }
  }
  // One listener served all the renders above, so a single zero covers them all.
  EXPECT_EQ(quiet.finishedFiles, 0u);
  EXPECT_FALSE(fs::exists(dir / "alone.wav"));
  EXPECT_FALSE(fs::exists(dir / "out" / "a.wav"));
}

// Three runs share one ManifestRun that is changed between them. Their order matters: the second
// resumes from the journal the first leaves behind.
TEST(RenderLibraryTest, AManifestsRunGivesEachJobsEntryAndResumesWhatIsLeft) {
  ScratchFolder dir;
  const fs::path manifest =
      writeManifest(dir / "m", {R"({"in": "a.wav", "out": "out/a.wav"})",
                                R"({"in": "missing.wav", "out": "out/missing.wav"})",
                                R"({"in": "b.wav", "out": "out/b.wav", "set": {"Satan": 0.9}})"});
  render::ManifestRun run;
  run.manifest = manifest.string();
  run.outputFolder = (dir / "o").string();
  run.status = (dir / "o" / "status-%K.jsonl").string();
  run.workers = 2;
  run.settings = ours();
  // With no shard set, %K in the status name becomes 0.
  const fs::path journal = dir / "o" / "status-0.jsonl";
  // The digest is worked out again from the output on disk, so an entry cannot pass with a hash of
  // anything else.
  const auto expectDigest = [](const render::JournalEntry& e) {
    std::string error;
    EXPECT_EQ(e.sha256, platform::fileSha256Hex(e.output, error)) << e.output;
  };

  Quiet first;
  const std::vector<render::JournalEntry> entries = render::runManifest(run, first);
  ASSERT_EQ(entries.size(), 3u);
  // The failed job counts as finished too: two rendered and one failed make 3.
  EXPECT_EQ(first.finishedFiles, 3u);
  // The journal has the same entries, in the order the jobs ended.
  std::map<size_t, Json> lines;
  // Two workers may end their jobs in any order, so the lines are keyed by job number before they
  // are compared with the entries.
  for (const Json& line : journalLines(journal, "job")) lines[line["job"].get<size_t>()] = line;
  ASSERT_EQ(lines.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].job, i);
    // Both sides are compared as parsed JSON, so the order of keys in a line does not matter.
    EXPECT_EQ(Json::parse(render::journalLine(entries[i])), lines[i]);
  }
  EXPECT_EQ(entries[0].result, "rendered");
  EXPECT_EQ(entries[1].result, "failed");
  // value_or makes an entry without an error fail this check instead of throwing.
  EXPECT_NE(entries[1].error.value_or("").find("missing.wav"), std::string::npos);
  EXPECT_EQ(entries[2].result, "rendered");
  expectDigest(entries[0]);
  expectDigest(entries[2]);

  // Again in this process: the rendered jobs are skipped, the failed one is
  // rendered again.
  run.resume = true;
  Quiet second;
  const std::vector<render::JournalEntry> resumed = render::runManifest(run, second);
  ASSERT_EQ(resumed.size(), 3u);
  // Only missing.wav is tried again; skipped jobs are not reported to the listener.
  EXPECT_EQ(second.finishedFiles, 1u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(resumed[i].job, i);
    // True for jobs 0 and 2, false for job 1. A skipped job still gives an entry, with the result
    // and digest of the first run.
    EXPECT_EQ(resumed[i].skipped, i != 1);
    EXPECT_EQ(resumed[i].result, entries[i].result);
    EXPECT_EQ(resumed[i].sha256, entries[i].sha256);
  }
  // The resumed run adds to the journal and does not start it afresh, and skipped jobs get a line
  // as well: 3 + 3 = 6.
  EXPECT_EQ(journalLines(journal, "job").size(), 6u);

  // A shard, with no journal: its own jobs' entries, by their numbers.
  run.status.clear();
  // resume has to go off along with the journal, as resuming without one is refused.
  run.resume = false;
  run.shard = std::make_pair(size_t{1}, size_t{2});
  run.outputFolder = (dir / "shard").string();
  Quiet third;
  const std::vector<render::JournalEntry> shard = render::runManifest(run, third);
  // Of jobs 0, 1 and 2, shard 1 of 2 has only job 1. It keeps that number instead of counting from
  // 0 within the shard, and it fails again because its input is still missing.
  ASSERT_EQ(shard.size(), 1u);
  EXPECT_EQ(shard[0].job, 1u);
  EXPECT_EQ(shard[0].result, "failed");
}

// Every case starts from a run that would work and changes one thing, so the error can come only
// from that change.
TEST(RenderLibraryTest, WhatARunCannotDoIsARenderErrorWithNothingWritten) {
  ScratchFolder dir;
  const fs::path manifest = writeManifest(dir / "m", {R"({"in": "a.wav", "out": "a.wav"})"});
  // The line is valid JSON and its input exists; only the parameter name is wrong. The error
  // expected below gives the place as ":1", since manifest lines count from 1 while jobs count
  // from 0.
  const fs::path unknown =
      writeManifest(dir / "u", {R"({"in": "a.wav", "out": "a.wav", "set": {"Volume": 1}})"});
  struct Case {
    const char* what;
    std::function<void(render::ManifestRun&)> change;
    bool usage;
    std::string message;
  };
  const Case cases[] = {
      {"resume without a journal", [](render::ManifestRun& r) { r.resume = true; }, true,
       render::kResumeWithoutStatus},
      {"the journal is the manifest", [&](render::ManifestRun& r) { r.status = manifest.string(); },
       true, "--status " + manifest.string() + " is the manifest"},
      {"an unknown parameter", [&](render::ManifestRun& r) { r.manifest = unknown.string(); }, true,
       unknown.string() + ":1: unknown parameter \"Volume\""},
      {"no manifest", [&](render::ManifestRun& r) { r.manifest = (dir / "none").string(); }, true,
       "cannot read the manifest " + (dir / "none").string()},
      {"a plug-in that does not load",
       [&](render::ManifestRun& r) { r.settings.pluginPath = (dir / "none.so").string(); }, false,
       (dir / "none.so").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    render::ManifestRun run;
    run.manifest = manifest.string();
    run.outputFolder = (dir / "out").string();
    run.settings = ours();
    c.change(run);
    Quiet quiet;
    try {
      render::runManifest(run, quiet);
      ADD_FAILURE() << "ran";
    } catch (const render::RenderError& e) {
      EXPECT_EQ(e.usage, c.usage) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // The output folder must not even be created. The cases share its path, so one that made it
    // would fail the later ones too.
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

TEST(RenderLibraryTest, RunsInTwoThreadsAtOnceKeepTheirTemporaryFilesInTheirOwnJournals) {
  ScratchFolder dir;
  std::vector<std::string> lines;
  // Even jobs read b.wav and odd ones a.wav. Both runs use the same output names, 0.wav to 5.wav,
  // so only the folder tells whose temporary file a journal line names.
  for (int i = 0; i < 6; ++i)
    lines.push_back(
        Json{{"in", i % 2 ? "a.wav" : "b.wav"}, {"out", std::to_string(i) + ".wav"}}.dump());
  const fs::path manifest = writeManifest(dir / "m", lines);
  const auto runOf = [&](const std::string& name) {
    render::ManifestRun run;
    run.manifest = manifest.string();
    run.outputFolder = (dir / name).string();
    run.status = (dir / (name + ".jsonl")).string();
    run.workers = 2;
    run.settings = ours();
    return run;
  };
  std::vector<std::thread> threads;
  std::atomic<int> finished{0};
  for (const char* name : {"x", "y"})
    threads.emplace_back([&, name] {
      Quiet quiet;
      if (render::runManifest(runOf(name), quiet).size() == 6) ++finished;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(finished.load(), 2);
  for (const std::string name : {"x", "y"}) {
    SCOPED_TRACE(name);
    const std::vector<Json> temporaries = journalLines(dir / (name + ".jsonl"), "temporary");
    // Six outputs with two lines each make 12. A line that strayed into the other run's journal
    // would upset both counts, and its folder would give it away.
    EXPECT_EQ(temporaries.size(), 12u);  // each output's, made and gone
    for (const Json& t : temporaries)
      EXPECT_EQ(fs::path(t["temporary"].get<std::string>()).parent_path(), dir / name) << t;
  }

  // A run that ends early leaves this thread's renders out of its journal.
  render::ManifestRun stopped = runOf("z");
  stopped.beforeRendering = [](const std::vector<render::FileJob>&) {
    throw std::runtime_error("stop");
  };
  Quiet quiet;
  EXPECT_THROW(render::runManifest(stopped, quiet), std::runtime_error);
  // Taken after the stopped run and before the plain batch on the same thread, so any line the
  // batch added to that journal would show as a difference.
  const std::string before = readText(dir / "z.jsonl");
  render::renderBatch({{(dir / "m" / "a.wav").string(), (dir / "after.wav").string(), ""}}, ours(),
                      1, quiet);
  EXPECT_TRUE(fs::exists(dir / "after.wav"));
  EXPECT_EQ(readText(dir / "z.jsonl"), before);
}

}  // namespace
}  // namespace tarnwick::testing
