#pragma once
// A manifest's render, as `tarnwick render --manifest` runs it: the jobs of
// the manifest (its shard's), their parameter names checked, the folders of
// their outputs made, the journal opened (and read again to resume), and
// the jobs left rendered on threads or in processes of their own.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/batch.h"
#include "render/file_render.h"
#include "render/isolated_batch.h"
#include "render/journal.h"
#include "render/manifest.h"
#include "report/document.h"

namespace tarnwick::render {

struct ManifestRun {
  std::string manifest;      // the JSON Lines file
  std::string outputFolder;  // -o DIR; empty for the manifest's folder
  std::string status;        // the journal, %K not yet replaced; empty for none
  bool resume = false;
  std::optional<std::pair<size_t, size_t>> shard;  // K, N
  int workers = 1;
  // Each job in a process of its own (on Windows this program started again
  // with its command line and kIsolatedChildOption, which only the tool
  // answers).
  bool isolate = false;
  IsolationLimits limits;
  RenderSettings settings;  // what every job is given (the options' --set, --preset, --block, ...)
  // Called with the jobs about to be rendered (those a resume left), once
  // everything else has been checked and made, before the first of them
  // renders; what it throws ends the run there. Empty for none.
  std::function<void(const std::vector<FileJob>&)> beforeRendering;
  // Called once every job has ended, with the journal still open, so that
  // the temporary files it makes are recorded there too. Empty for none.
  std::function<void()> afterRendering;
  // With isolate, gets the plug-in's object for a document from the first
  // child that set one up (see renderIsolated); null for none.
  std::optional<report::Json>* isolatedPlugin = nullptr;
};

// What --resume needs and has not got.
inline constexpr char kResumeWithoutStatus[] =
    "--resume reads the journal --status names; give --status FILE";

// The jobs of run's manifest that it takes: its shard's, in the manifest's
// order, each with its place among them as its relaunchIndex. Throws the
// usage RenderError of loadManifest.
std::vector<ManifestJob> manifestJobs(const ManifestRun& run);

// Renders the run's jobs; returns each job's journal entry (render/journal.h)
// in the order of the jobs taken, skipped ones (resume) included, whether or
// not a journal is written. Throws RenderError as the tool reports it (usage
// for the command line's faults). listener gets each job's results as
// renderBatch gives them (a skipped job has none). Runs may go on in several threads at once, each
// with a journal of its own: the temporary files a run makes on its thread
// are recorded in its journal alone.
std::vector<JournalEntry> runManifest(const ManifestRun& run, BatchListener& listener);

// A run's jobs split across processes or machines: what each step of
// runManifest does, for a caller that hands the rendering to others. The
// jobs the run takes, checked as runManifest checks them (their parameter
// names with each plug-in loaded once, the journal's path against the
// inputs and outputs), their folders made unless makeFolders is false; with
// resume, those the journal says are done are taken out, and their entries
// (skipped) go into skipped and into the journal. Throws RenderError as
// runManifest does.
std::vector<ManifestJob> jobsToRender(const ManifestRun& run, bool makeFolders,
                                      std::vector<JournalEntry>& skipped);

// One of a run's jobs (from manifestJobs or jobsToRender), rendered on this
// thread as runManifest renders it (with run.isolate, in a process of its
// own), with no journal: its entry. With writeTo, the output is written there
// (made whole or not at all, as every output) in place of the job's output,
// which the entry names all the same.
JournalEntry renderManifestJob(const ManifestRun& run, ManifestJob job, const std::string& writeTo,
                               BatchListener& listener);

}  // namespace tarnwick::render
