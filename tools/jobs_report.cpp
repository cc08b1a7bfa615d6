// tarnwick jobs-report: what the journals of a manifest's renders say of its
// jobs, and a manifest of those still to do.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/output_file.h"
#include "render/file_render.h"
#include "render/journal.h"
#include "render/manifest.h"
#include "report/document.h"
#include "tools/command_line.h"
#include "tools/commands.h"

namespace tarnwick::tools {

namespace {

constexpr const char* kJobsReportAbout =
    "Merges the journals (render --status) of runs of one manifest against it: the\n"
    "jobs done (rendered, or found done by a resumed run), those that failed, with\n"
    "what each journal's last line for them says (failed, crashed or timed-out and\n"
    "why), and those no journal has. Within a journal a job's last line counts;\n"
    "across journals a job rendered in any of them is done. --left FILE writes the\n"
    "manifest's lines of the jobs failed and missing, as they are, so that FILE\n"
    "renders what is left (put it beside the manifest: the paths in its lines are\n"
    "relative to the manifest's folder). Lines of a journal that are no JSON object\n"
    "(the end of a killed run's last write) are passed over, and so are lines for\n"
    "jobs the manifest does not have, which standard error counts.\n"
    "\n"
    "Exit status: 0 when every job is done, 1 when some failed or are missing, 2\n"
    "for a command-line fault (a manifest or journal that cannot be read).";

struct JobsReportOptions {
  std::string manifest;
  // Empty means that --left was not given; the option's check refuses an empty name, so the two
  // cannot be confused.
  std::string left;
  bool json = false;
  std::vector<std::string> journals;
};

// Reads the manifest and all journals, settles one verdict per job, sorts the jobs into three
// lists, writes the --left file and prints the report last. If that file cannot be written, the
// exception leaves before any report is printed.
int runJobsReport(const JobsReportOptions& o) {
  // A job's number is its index in this vector, counted from 0. The line number shown to people is
  // the separate number field.
  std::vector<render::ManifestLine> lines;
  try {
    lines = render::readManifestLines(o.manifest);
  } catch (const render::RenderError& e) {
    throw UsageError(e.what());
  }
  if (o.journals.empty()) throw UsageError("jobs-report needs at least one journal");
  // Each job's verdict: the rendered line of any journal, else the last
  // failure of the last journal that has the job.
  std::map<size_t, render::JournalEntry> verdicts;
  // Counts entries, not distinct jobs: one unknown job found in two journals adds 2.
  size_t strangers = 0;
  for (const std::string& path : o.journals) {
    if (!files::fileIdentity(path).empty() && files::sameFile(path, o.manifest))
      throw UsageError("the journal " + path + " is the manifest");
    // Opened only to see that it can be read, so a journal that cannot be opened is a usage fault
    // whatever readJournal makes of it.
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe) throw UsageError("cannot read the journal " + path);
    std::fclose(probe);
    render::JournalRecord record;
    std::string error;
    if (!render::readJournal(path, record, error))
      throw UsageError("cannot read the journal " + path + ": " + error);
    for (auto& [job, entry] : record.jobs) {
      // Keeps every key of verdicts below lines.size(); the code below indexes lines by job.
      if (job >= lines.size()) {
        ++strangers;
        continue;
      }
      auto it = verdicts.find(job);
      // A rendered verdict is final, and any other gives way to the next journal's. Failed,
      // rendered, failed over three journals stays rendered; failed, then crashed becomes crashed.
      // The order of the journals thus matters only for jobs that none of them rendered.
      if (it == verdicts.end() || it->second.result != "rendered") verdicts[job] = entry;
    }
  }
  // Only a warning: these entries do not affect the exit status.
  if (strangers > 0)
    std::fprintf(stderr,
                 "tarnwick jobs-report: warning: the journals have %zu line(s) for jobs %s does "
                 "not have (%zu jobs)\n",
                 strangers, o.manifest.c_str(), lines.size());
  // Each job lands in exactly one list, and each list is in ascending order because the loop is.
  std::vector<size_t> done, failed, missing;
  for (size_t job = 0; job < lines.size(); ++job) {
    const auto it = verdicts.find(job);
    if (it == verdicts.end())
      missing.push_back(job);
    else if (it->second.result == "rendered")
      done.push_back(job);
    else
      failed.push_back(job);
  }
  if (!o.left.empty()) {
    // Both checks come before the output is opened, since writing there would replace one of the
    // files this command reads.
    if (files::sameFile(o.left, o.manifest))
      throw UsageError("--left " + o.left + " is the manifest");
    for (const std::string& journal : o.journals)
      if (files::sameFile(o.left, journal))
        throw UsageError("--left " + o.left + " is a journal");
    std::vector<size_t> left = failed;
    left.insert(left.end(), missing.begin(), missing.end());
    // Restores the manifest's order: failed 1 and 4 followed by missing 2 becomes 1, 2, 4.
    std::sort(left.begin(), left.end());
    std::string text;
    // Copies the line's own text rather than building it anew. With no job left the text is empty,
    // and the file is written all the same.
    for (size_t job : left) text += lines[job].text + "\n";
    try {
      files::OutputFile out(o.left);
      out.open();
      out.write(std::vector<uint8_t>(text.begin(), text.end()));
      out.commit();
    } catch (const files::FileError& e) {
      throw Failure(e.what());
    }
  }
  const auto what = [&](size_t job) {
    // Only for jobs in failed: at() throws for a missing job, which has no verdict.
    const render::JournalEntry& e = verdicts.at(job);
    // A crash's or a time limit's error starts with its result already.
    if (e.error && e.error->rfind(e.result, 0) == 0) return *e.error;
    // The result "failed" with the error "no space" reads "failed: no space"; without an error it
    // is the result alone.
    return e.result + (e.error ? ": " + *e.error : "");
  };
  if (o.json) {
    report::Json doc = report::document(toolVersion());
    doc["manifest"] = o.manifest;
    doc["jobs"] = lines.size();
    // The done and missing arrays hold bare job numbers. Failed jobs are objects, with both the
    // job number and the manifest's line number.
    doc["done"] = done;
    report::Json f = report::Json::array();
    for (size_t job : failed) {
      // An error or death that the journal did not give becomes null, so the keys are present for
      // every failed job.
      const render::JournalEntry& e = verdicts.at(job);
      f.push_back({{"job", job},
                   {"line", lines[job].number},
                   {"in", e.input},
                   {"out", e.output},
                   {"result", e.result},
                   {"error", e.error ? report::Json(*e.error) : report::Json()},
                   {"death", e.death ? report::Json(*e.death) : report::Json()}});
    }
    doc["failed"] = f;
    doc["missing"] = missing;
    // Flushed at once, so that a failed write is noted while its errno is still at hand.
    printOut(report::documentText(doc), true);
  } else {
    std::string text = "done: " + std::to_string(done.size()) + " of " +
                       std::to_string(lines.size()) + "\nfailed: " +
                       std::to_string(failed.size()) + "\n";
    for (size_t job : failed)
      text += "  job " + std::to_string(job) + " (line " + std::to_string(lines[job].number) +
              ", " + verdicts.at(job).output + "): " + what(job) + "\n";
    text += "missing: " + std::to_string(missing.size()) + "\n";
    for (size_t job : missing)
      text += "  job " + std::to_string(job) + " (line " + std::to_string(lines[job].number) + ")\n";
    printOut(text, true);
  }
  // A manifest without jobs has nothing failed or missing and so counts as success. Writing --left
  // makes no difference to the status.
  return failed.empty() && missing.empty() ? kExitSuccess : kExitFailure;
}

}  // namespace

CommandRun defineJobsReport(CLI::App& command) {
  // Shared with the returned function, because the parser fills these fields after this function
  // has ended.
  auto options = std::make_shared<JobsReportOptions>();
  command.footer(kJobsReportAbout);
  // The empty group keeps the positional out of the help's option list. It is not marked as
  // required; runJobsReport itself refuses an empty list.
  command.add_option("journals", options->journals)->group("");
  command
      .add_option("--manifest", options->manifest, wrapped("the manifest the journals are of"))
      ->type_name("JOBS.jsonl")
      ->required()
      ->check(nonEmpty("a path"));
  command
      .add_option("--left", options->left,
                  wrapped("write the manifest's lines of the jobs failed and missing to this file"))
      ->type_name("LEFT.jsonl")
      ->check(nonEmpty("a path"));
  addJsonOption(command, options->json, "the jobs done, failed and missing");
  return [options] { return runJobsReport(*options); };
}

}  // namespace tarnwick::tools
