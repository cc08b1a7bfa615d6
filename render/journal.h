#pragma once
// A journal of a manifest's render: one JSON line per finished job, appended
// and flushed as the job ends, so that a run that is killed leaves a true
// record of what it finished:
//
//   {"job": 3, "in": "a.wav", "out": "out/a.flac", "result": "rendered",
//    "sha256": "9f86...", "error": null, "death": null, "seconds": 0.42,
//    "skipped": false}
//
// result is rendered, failed, crashed or timed-out; sha256 is the output's
// for a rendered job, null otherwise; death says what killed a crashed
// job's process; skipped is true for a job a resumed run found done (with
// the output's digest checked again). Lines of the form
// {"temporary": PATH, "made": true|false} record the temporary files a
// render in the tool's own process has in progress, so that a resumed run
// removes what a killed one left. Where one job has several lines, the last
// one counts; a line that is no JSON object (the end of a killed run's last
// write) is passed over.

#include <cstddef>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "render/batch.h"
#include "render/file_result.h"
#include "render/manifest.h"

namespace tarnwick::render {

struct JournalEntry {
  size_t job = 0;
  std::string input, output;
  std::string result;  // "rendered", "failed", "crashed" or "timed-out"
  std::optional<std::string> sha256, error, death;
  double seconds = 0;
  bool skipped = false;
  // The gain OUT was given in dB (--normalize-lufs); absent, and not in the
  // line, when none was asked for.
  std::optional<double> gainDb;
};

std::string journalLine(const JournalEntry& entry);

// What a journal says: each job's last entry, and the temporary files it
// made and did not see gone.
struct JournalRecord {
  std::map<size_t, JournalEntry> jobs;
  std::vector<std::string> temporaries;
};

// Reads the journal at path; a journal that does not exist says nothing.
// False, with the reason, for one that cannot be read.
bool readJournal(const std::string& path, JournalRecord& record, std::string& error);

// The journal being written, one whole line per call, each flushed to the
// system before the call returns. Only one run writes a journal at a time:
// a second is refused while the first holds it.
class JournalWriter {
 public:
  // Throws RenderError (not usage) where path cannot be opened or is held
  // by another run.
  explicit JournalWriter(const std::string& path);
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  void write(const JournalEntry& entry);
  // A temporary file made (made true) or gone.
  void temporary(const std::string& path, bool made);

 private:
  void append(const std::string& line);
  std::string path_;
  std::FILE* file_ = nullptr;
  std::mutex lock_;
};

// Makes each job's entry as soon as it ends (with the output's SHA-256 for
// one rendered), writes it to journal (null for none) and keeps it, and
// passes everything on to report. jobs are the batch's, in its order.
class JournalListener : public BatchListener {
 public:
  JournalListener(BatchListener& report, JournalWriter* journal,
                  const std::vector<ManifestJob>& jobs)
      : report_(report), journal_(journal), jobs_(jobs), entries_(jobs.size()) {}
  void progress(const BatchProgress& p) override { report_.progress(p); }
  void ended(size_t index, const FileResult& result) override;
  void finished(const FileResult& result) override { report_.finished(result); }

  // Each job's entry by its place in jobs; none for one that has not ended.
  const std::vector<std::optional<JournalEntry>>& entries() const { return entries_; }

 private:
  BatchListener& report_;
  JournalWriter* journal_;
  const std::vector<ManifestJob>& jobs_;
  std::vector<std::optional<JournalEntry>> entries_;
};

}  // namespace tarnwick::render
