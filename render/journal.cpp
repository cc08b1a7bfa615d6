/*
 * Turns finished jobs into lines of JSON, reads such lines back into a record, and keeps a locked,
 * append-only file of them. When a job ends, JournalListener builds its entry, hands it to
 * JournalWriter if there is one, and keeps it under the job's index. Both kinds of line, job
 * entries and temporary-file notes, go through append, whose mutex keeps lines from different
 * threads whole. readJournal replays the lines in file order, so later lines override earlier
 * ones.
 */
#include "render/journal.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/sha256.h"
#include "platform/utf8_paths.h"
#include "render/file_render.h"
#include "render/manifest.h"
#include "render/result_json.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#endif

namespace tarnwick::render {

namespace {

using Json = nlohmann::ordered_json;

Json optionalText(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

// Gives nothing for a missing key, a null or a value of another type. The contains test must come
// first, as a const Json may not be indexed by a key it lacks.
std::optional<std::string> textOf(const Json& j, const char* key) {
  if (j.contains(key) && j[key].is_string()) return j[key].get<std::string>();
  return std::nullopt;
}

}  // namespace

std::string journalLine(const JournalEntry& e) {
  Json line{{"job", e.job},
            {"in", e.input},
            {"out", e.output},
            {"result", e.result},
            {"sha256", optionalText(e.sha256)},
            {"error", optionalText(e.error)},
            {"death", optionalText(e.death)},
            {"seconds", e.seconds},
            {"skipped", e.skipped}};
  if (e.gainDb) line["gainDb"] = *e.gainDb;
  // The compact form escapes line breaks inside strings, so an entry stays on one line. Invalid
  // UTF-8, as a path may hold, is replaced instead of making dump throw.
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool readJournal(const std::string& path, JournalRecord& record, std::string& error) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(platform::openFile(path, "rb"), &std::fclose);
  if (!file) {
    if (errno == ENOENT) return true;
    error = std::strerror(errno);
    return false;
  }
  // The set holds the files still present and order the sequence they were made in: a made, b
  // made, a gone leaves only b.
  std::set<std::string> temporaries;
  std::vector<std::string> order;
  std::string line;
  std::vector<char> buffer(1 << 16);
  const auto take = [&] {
    // With exceptions off, bad JSON gives a discarded value, which is no object and so is dropped
    // below.
    const Json j = Json::parse(line, nullptr, false);
    line.clear();
    if (!j.is_object()) return;
    if (const auto temporary = textOf(j, "temporary")) {
      if (j.value("made", false)) {
        if (temporaries.insert(*temporary).second) order.push_back(*temporary);
      } else {
        temporaries.erase(*temporary);
      }
      return;
    }
    // Job number and result are required; a negative or fractional job drops the line, while other
    // absent fields keep defaults.
    if (!j.contains("job") || !j["job"].is_number_unsigned() || !textOf(j, "result")) return;
    JournalEntry e;
    e.job = j["job"].get<size_t>();
    e.input = textOf(j, "in").value_or("");
    e.output = textOf(j, "out").value_or("");
    e.result = *textOf(j, "result");
    e.sha256 = textOf(j, "sha256");
    e.error = textOf(j, "error");
    e.death = textOf(j, "death");
    if (j.contains("seconds") && j["seconds"].is_number()) e.seconds = j["seconds"].get<double>();
    e.skipped = j.value("skipped", false);
    // Replaces the whole entry: if job 3 failed and was later rendered, the old error does not
    // survive.
    record.jobs[e.job] = std::move(e);
  };
  size_t got = 0;
  bool overlong = false;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0)
    for (size_t i = 0; i < got; ++i) {
      // A line may span two buffers, so line and overlong carry over between reads.
      if (buffer[i] == '\n') {
        if (!overlong) take();
        line.clear();
        overlong = false;
      } else if (line.size() < kMaxManifestLineBytes) {
        line.push_back(buffer[i]);
      } else {
        // One byte over the limit discards the whole line, up to its newline, which bounds memory.
        overlong = true;
      }
    }
  // fread returns 0 at the end and on failure alike; record may already hold entries here.
  if (std::ferror(file.get())) {
    error = "a read failed";
    return false;
  }
  // The last line may lack its newline yet be complete.
  if (!overlong) take();
  for (const std::string& t : order)
    if (temporaries.count(t)) record.temporaries.push_back(t);
  return true;
}

JournalWriter::JournalWriter(const std::string& path) : path_(path) {
  file_ = platform::openFile(path, "ab");
  if (!file_)
    throw RenderError("cannot open the journal " + path + ": " + std::strerror(errno), false);
#ifdef _WIN32
  OVERLAPPED whole{};
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_)));
  const bool held = LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                               MAXDWORD, MAXDWORD, &whole) != 0;
#else
  const bool held = flock(fileno(file_), LOCK_EX | LOCK_NB) == 0;
#endif
  if (!held) {
    // The destructor does not run when a constructor throws, so the file is closed here.
    std::fclose(file_);
    file_ = nullptr;
    throw RenderError("the journal " + path +
                          " is being written by another run; one journal takes one run at a time",
                      false);
  }
  // A run killed in the middle of a line left it without its end: the next
  // line starts on a line of its own.
  if (std::fseek(file_, -1, SEEK_END) == 0) {
    // file_ is open for appending only, so its last byte is read through a second stream. An empty
    // file has none and is left alone.
    std::FILE* reader = platform::openFile(path, "rb");
    if (reader) {
      if (std::fseek(reader, -1, SEEK_END) == 0 && std::fgetc(reader) != '\n') append("\n");
      std::fclose(reader);
    }
  }
}

JournalWriter::~JournalWriter() {
  if (file_) std::fclose(file_);
}

void JournalWriter::append(const std::string& line) {
  std::lock_guard<std::mutex> hold(lock_);
  // A line a failed write cut short is passed over by readJournal; the run
  // goes on, its outputs being what counts.
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

void JournalWriter::write(const JournalEntry& entry) { append(journalLine(entry)); }

void JournalWriter::temporary(const std::string& path, bool made) {
  append(Json{{"temporary", path}, {"made", made}}.dump(-1, ' ', false,
                                                        Json::error_handler_t::replace) +
         "\n");
}

void JournalListener::ended(size_t index, const FileResult& result) {
  report_.ended(index, result);
  const ManifestJob& m = jobs_[index];
  JournalEntry e;
  // The entry carries the manifest's number, while entries_ goes by place in the batch.
  e.job = m.number;
  e.input = m.job.input;
  e.output = m.job.output;
  e.result = resultKey(result);
  e.seconds = result.seconds;
  if (result.succeeded()) {
    std::string error;
    // Reads the finished output back from disk, so it must already be under its final name.
    e.sha256 = platform::fileSha256Hex(m.job.output, error);
    if (result.normalization) e.gainDb = result.normalization->gain.gainDb;
    // The result stays "rendered", with no digest and the reason in error.
    if (!e.sha256) e.error = "cannot read " + m.job.output + " back: " + error;
  } else {
    e.error = result.error;
    if (!result.death.empty()) e.death = result.death;
  }
  if (journal_) journal_->write(e);
  // Moved last, since the journal write above still needs the entry.
  entries_[index] = std::move(e);
}

}  // namespace tarnwick::render
