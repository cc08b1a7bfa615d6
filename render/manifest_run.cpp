#include "render/manifest_run.h"

#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "files/output_file.h"
#include "platform/sha256.h"
#include "platform/utf8_paths.h"

namespace tarnwick::render {

namespace {

// The journal of the run on this thread. A run's temporary files are made
// and put in place on the thread that runs it (renderBatch sets up and
// finishes every file there), so that runs on other threads, and renders
// that keep no journal, record nothing in it.
thread_local JournalWriter* tJournal = nullptr;

void journalTemporary(const std::string& path, bool made) {
  if (tJournal) tJournal->temporary(path, made);
}

// While it lives, the temporary files this thread makes are recorded in the
// journal, so that a run killed without the chance to remove them has them
// removed by the next; the process's watcher is ours while any run has one.
class TemporariesJournaled {
 public:
  explicit TemporariesJournaled(JournalWriter& journal) : outer_(tJournal) {
    std::lock_guard<std::mutex> hold(lock());
    if (runs()++ == 0) replaced() = files::watchTemporaryFiles(journalTemporary);
    tJournal = &journal;
  }
  ~TemporariesJournaled() {
    tJournal = outer_;
    std::lock_guard<std::mutex> hold(lock());
    if (--runs() == 0) files::watchTemporaryFiles(replaced());
  }
  TemporariesJournaled(const TemporariesJournaled&) = delete;
  TemporariesJournaled& operator=(const TemporariesJournaled&) = delete;

 private:
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
  static int& runs() {
    static int n = 0;
    return n;
  }
  static files::TemporaryFileWatcher& replaced() {
    static files::TemporaryFileWatcher w = nullptr;
    return w;
  }
  JournalWriter* outer_;
};

// The journal's path: status with %K replaced by the shard's number.
std::string journalPath(const ManifestRun& run) {
  std::string path = run.status;
  const std::string k = std::to_string(run.shard ? run.shard->first : 0);
  for (size_t at = 0; (at = path.find("%K", at)) != std::string::npos; at += k.size())
    path.replace(at, 2, k);
  return path;
}

// The places among jobs of those a resumed run still has to render: those
// whose journal's last line is no render, or whose output is not what was
// rendered. Each one skipped gets its entry, and a line saying so; what a
// killed run left in progress is removed.
std::vector<size_t> jobsLeft(const std::vector<ManifestJob>& jobs, const std::string& path,
                             JournalWriter& journal,
                             std::vector<std::optional<JournalEntry>>& entries) {
  JournalRecord record;
  std::string error;
  if (!readJournal(path, record, error))
    throw RenderError("cannot read the journal " + path + ": " + error, false);
  for (const std::string& temporary : record.temporaries)
    if (std::filesystem::u8path(temporary).filename().u8string().rfind(".tarnwick-", 0) == 0)
      platform::removeFile(temporary);
  std::vector<size_t> left;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const ManifestJob& m = jobs[i];
    const auto it = record.jobs.find(m.number);
    // The output as named then, or the same file by another spelling.
    if (it != record.jobs.end() && it->second.result == "rendered" && it->second.sha256 &&
        (it->second.output == m.job.output || files::sameFile(it->second.output, m.job.output))) {
      std::string unread;
      const std::optional<std::string> now = platform::fileSha256Hex(m.job.output, unread);
      if (now && *now == *it->second.sha256) {
        JournalEntry e = it->second;
        e.skipped = true;
        e.input = m.job.input;
        e.error.reset();
        e.death.reset();
        journal.write(e);
        entries[i] = std::move(e);
        continue;
      }
    }
    left.push_back(i);
  }
  return left;
}

}  // namespace

std::vector<ManifestJob> manifestJobs(const ManifestRun& run) {
  std::vector<ManifestJob> jobs = loadManifest(run.manifest, run.settings, run.outputFolder);
  if (run.shard) {
    std::vector<ManifestJob> taken;
    for (ManifestJob& m : jobs)
      if (m.number % run.shard->second == run.shard->first) taken.push_back(std::move(m));
    jobs = std::move(taken);
  }
  for (size_t i = 0; i < jobs.size(); ++i) jobs[i].job.relaunchIndex = i;
  return jobs;
}

namespace {

// The run's jobs, checked; the journal's path ("" for none), checked too.
std::vector<ManifestJob> checkedJobs(const ManifestRun& run, std::string& path) {
  if (run.resume && run.status.empty()) throw RenderError(kResumeWithoutStatus, true);
  std::vector<ManifestJob> taken = manifestJobs(run);
  checkManifestParameters(run.manifest, taken, run.isolate, run.limits.loadSeconds);
  path = run.status.empty() ? "" : journalPath(run);
  if (!path.empty()) {
    if (files::sameFile(path, run.manifest))
      throw RenderError("--status " + path + " is the manifest", true);
    for (const ManifestJob& m : taken)
      if (files::sameFile(path, m.job.input) || files::sameFile(path, m.job.output))
        throw RenderError("--status " + path + " is an input or an output of the manifest", true);
  }
  return taken;
}

}  // namespace

std::vector<ManifestJob> jobsToRender(const ManifestRun& run, bool makeFolders,
                                      std::vector<JournalEntry>& skipped) {
  std::string path;
  std::vector<ManifestJob> taken = checkedJobs(run, path);
  if (makeFolders) makeOutputFolders(taken);
  if (!run.resume) return taken;
  JournalWriter journal(path);
  std::vector<std::optional<JournalEntry>> entries(taken.size());
  std::vector<ManifestJob> left;
  for (size_t i : jobsLeft(taken, path, journal, entries)) left.push_back(taken[i]);
  for (std::optional<JournalEntry>& e : entries)
    if (e) skipped.push_back(std::move(*e));
  return left;
}

JournalEntry renderManifestJob(const ManifestRun& run, ManifestJob job, const std::string& writeTo,
                               BatchListener& listener) {
  const std::string named = job.job.output;
  if (!writeTo.empty()) job.job.output = writeTo;
  std::vector<ManifestJob> one{job};
  JournalListener journalListener(listener, nullptr, one);
  if (run.isolate)
    renderIsolated({job.job}, run.settings, 1, run.limits, journalListener);
  else
    renderBatch({job.job}, run.settings, 1, journalListener);
  if (!journalListener.entries().at(0))
    throw RenderError(named + ": the job ended with no result", false);
  JournalEntry e = *journalListener.entries()[0];
  e.output = named;
  // Messages name the output as the job does.
  if (!writeTo.empty() && e.error)
    for (size_t at; (at = e.error->find(writeTo)) != std::string::npos;)
      e.error->replace(at, writeTo.size(), named);
  return e;
}

std::vector<JournalEntry> runManifest(const ManifestRun& run, BatchListener& listener) {
  std::string path;
  const std::vector<ManifestJob> taken = checkedJobs(run, path);
  // Before the journal, which may be in one of them. A resumed run's skipped
  // jobs have their outputs, and so their folders, already.
  makeOutputFolders(taken);
  std::optional<JournalWriter> journal;
  std::optional<TemporariesJournaled> journaled;
  std::vector<std::optional<JournalEntry>> entries(taken.size());
  std::vector<size_t> left;
  if (!path.empty()) {
    journal.emplace(path);
    journaled.emplace(*journal);
  }
  if (run.resume) {
    left = jobsLeft(taken, path, *journal, entries);
  } else {
    for (size_t i = 0; i < taken.size(); ++i) left.push_back(i);
  }
  // Each keeps its relaunchIndex: a child started again makes the shard's
  // jobs afresh, before any is skipped.
  std::vector<ManifestJob> rendered;
  std::vector<FileJob> jobs;
  for (size_t i : left) {
    rendered.push_back(taken[i]);
    jobs.push_back(taken[i].job);
  }
  if (run.beforeRendering) run.beforeRendering(jobs);
  JournalListener journalListener(listener, journal ? &*journal : nullptr, rendered);
  if (run.isolate)
    renderIsolated(jobs, run.settings, run.workers, run.limits, journalListener,
                   run.isolatedPlugin);
  else
    renderBatch(jobs, run.settings, run.workers, journalListener);
  if (run.afterRendering) run.afterRendering();
  for (size_t k = 0; k < left.size(); ++k) entries[left[k]] = journalListener.entries()[k];
  std::vector<JournalEntry> result;
  for (std::optional<JournalEntry>& e : entries)
    if (e) result.push_back(std::move(*e));
  return result;
}

}  // namespace tarnwick::render
