// tarnwick render: audio files through the plug-in into other files, one at a
// time or a batch of them into a folder.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/decimal_text.h"
#include "platform/document_output.h"
#include "platform/processors.h"
#include "files/output_file.h"
#include "render/batch.h"
#include "platform/utf8_paths.h"
#include "render/isolated_batch.h"
#include "render/manifest.h"
#include "render/manifest_run.h"
#include "render/result_json.h"
#include "render/summary.h"
#include "render/tail.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/progress.h"

namespace tarnwick::tools {

namespace {

// The help's text with three marks, @FORMATS@, @NOTES@ and @LOAD_TIMEOUT@, that renderAbout fills
// in. Each mark has to stay in the text exactly once: renderAbout replaces the first one it finds,
// and a missing one makes std::string::replace throw. The conditional parts sit between literals
// of one long string, so each branch must leave the line breaks around it intact.
constexpr const char* kRenderAboutShape =
    "Processes the audio file IN through the plug-in (@FORMATS@)\n"
    "and writes the result to OUT, at IN's sample rate, which the plug-in is given\n"
    "before processing. OUT's format is the one --format names, else the one its\n"
    "extension names (IN's format if it has none); --format decides when the two\n"
    "differ. Its sample format is the one --bits names (16 or 24: integer PCM; 32\n"
    "or 64: float), else IN's where OUT's format holds it and the nearest one it\n"
    "holds otherwise; --bits that OUT's format cannot hold (32 for FLAC, any for\n"
    "Ogg Vorbis) is refused. A mono IN is processed as two identical channels and\n"
    "written as stereo unless --mono is given; files with more than two channels\n"
    "are refused. IN is never written.\n"
    "\n"
    "With -o DIR every file named is an input, and each is written into DIR under\n"
    "its own name (DIR/A.wav for A.wav, DIR/B.flac for B.flac); DIR is made if it\n"
    "does not exist and the folder it would be in does. Two inputs of one name, an\n"
    "input that is a folder, an output that is an input (or a link or hard link of\n"
    "one), two outputs that are one file (links in DIR), and an output in DIR that\n"
    "is a FIFO or a device are refused before anything is rendered. -j files render at\n"
    "once, each through an instance of its own made as a single render makes it,\n"
#ifdef _WIN32
    "so every output is the same as that file's render alone (each file's\n"
    "processing starts its thread's rand() generator afresh, as a single render's\n"
    "has it).\n"
#else
    "so every output is the same as that file's render alone, for our own plug-in\n"
    "and any plug-in that draws no numbers from the C library's rand() while it\n"
    "processes (the workers share that generator); with -j 1, for every plug-in.\n"
#endif
    "A summary line comes for each file in the order of the inputs; a file that\n"
    "fails is reported by name, the others are still rendered, and the exit status\n"
    "is then 1. Ctrl-C or SIGTERM stops the batch: the outputs finished by then\n"
    "stay, and the ones in progress are removed.\n"
    "\n"
    "With --isolate each file is rendered by a process of its own, which loads its\n"
    "own instance of the plug-in and reads and writes the files itself; its output\n"
    "has the bytes the same render without --isolate writes. A file whose process\n"
    "the plug-in crashes (or ends) is reported as crashed, with what killed it and\n"
    "the frames rendered by then; one that takes longer than --timeout seconds to\n"
    "render, or --load-timeout seconds (default @LOAD_TIMEOUT@) to load and set up the\n"
    "plug-in, is stopped and reported as timed out. Either way nothing of its\n"
    "output is left, the other files are still rendered, and the exit status is 1.\n"
    "--timeout and --load-timeout imply --isolate. --junit FILE writes a JUnit\n"
    "file with one test case per input: a failure for a file that failed, an error\n"
    "for one that crashed or timed out.\n"
    "\n"
    "With --manifest JOBS.jsonl the jobs come from a file, one JSON object a line:\n"
    "  {\"in\": \"a.wav\", \"out\": \"a.flac\", \"set\": {\"NAME\": 0.8},\n"
    "   \"automate\": [\"NAME=0.9@1.5s\"], \"preset\": \"warm.fxp\", \"tail\": \"auto\",\n"
    "   \"plugin\": \"other.so\"}\n"
    "in and out are required; in, out, preset and plugin are relative to the\n"
    "manifest's folder (out to DIR with -o DIR). Every option applies to every job;\n"
    "a line's preset, tail, plugin and automate replace the options' for that job,\n"
    "and its set is applied after the options' --set. Lines that are empty or\n"
    "only white space are skipped; the others are jobs, numbered from 0. The whole\n"
    "manifest is checked before anything is rendered (JSON, fields and their\n"
    "types, parameter names with each plug-in loaded once, two jobs writing one\n"
    "output, an output that is an input, a preset, a plug-in's file or the\n"
    "manifest, lines over 1 MiB, UTF-8): a message naming the line, exit status 2.\n"
    "--status FILE appends a JSON line to FILE as each job ends, flushed at once\n"
    "(job, in, out, result: rendered, failed, crashed or timed-out, sha256 of the\n"
    "output, error, death, seconds, skipped). --resume skips each job whose\n"
    "last line there says rendered and whose output still has that SHA-256 (noted\n"
    "with skipped: true), and renders the others. --shard K/N takes the jobs whose\n"
    "number modulo N is K; %K in --status is replaced by K. `tarnwick jobs-report`\n"
    "merges the journals.\n"
    "\n"
    "Options may come before, between and after the files. One --set may be\n"
    "followed by several settings; a word after it is a further setting only when\n"
    "it is NAME=NUMBER, and any other word is a file ('--' ends the options).\n"
    "\n"
    "@NOTES@"
    "\n"
    "OUT and the --save-preset file appear only when the render succeeds: each is\n"
    "written to a temporary file in its folder, which then replaces it (an existing\n"
    "file keeps its mode and owner, one with other hard links is written in place, a\n"
    "symbolic link leads to the file it names and stays). A FIFO, a character device\n"
    "or '-' (standard output) is written straight through, as WAV for audio; the\n"
    "summary line then goes to standard error.\n"
    "\n"
#ifdef _WIN32
    "This build reads and writes WAV files only (16, 24 and 32-bit PCM, 32 and\n"
    "64-bit float), with its own WAV code, which writes PCM as the Linux build's\n"
    "libsndfile does, byte for byte; the Linux build reads and writes every format\n"
    "libsndfile knows (WAV, AIFF, FLAC, Ogg and more).\n"
#else
    "Files are read and written with libsndfile: WAV, AIFF, FLAC, Ogg and more.\n"
#endif
    "\n"
    "The summary line gives each channel's peak and RMS level of the input and the\n"
    "output in dBFS (a full-scale sine is 0 dBFS, its RMS level its peak's), and\n"
    "the realtime factor (seconds of audio per second of rendering).\n"
    "The lines under it give the integrated loudness (LUFS), loudness range (LU),\n"
    "sample peak (dBFS) and true peak (dBTP) of the input and of the output over\n"
#ifdef _WIN32
    "all channels; this build measures the peaks only, the Linux build the\n"
    "loudness too (with libebur128). "
#else
    "all channels (the loudness measured with libebur128). "
#endif
    "With --target-lufs and --max-true-peak\n"
    "they say whether the output meets each target, and a file that misses one is\n"
    "marked TARGET MISSED; these change no gain.\n"
    "\n"
    "--normalize-lufs LUFS gives OUT one linear gain, after the plug-in and before\n"
    "OUT's sample format is made, so that OUT's integrated loudness is LUFS; nothing\n"
    "else is changed (no limiter, no compression, IN's sample rate kept). The\n"
    "plug-in's output is kept in a temporary file beside OUT while it is measured,\n"
    "then scaled into OUT, and the temporary file removed. Where the gain would put\n"
    "the true peak above --max-true-peak (default -1 dBTP when normalising) it is\n"
    "lowered to meet it, and the summary says so (\"gain limited by the true-peak\n"
    "ceiling: -17.2 LUFS, 1.2 LU short of -16\"). Silence, and a file shorter than\n"
    "one gating block (400 ms), are written without gain, with a note. OUT may not\n"
    "be '-', a FIFO or a device, which cannot wait for the measurement. With --album\n"
    "(and -o DIR or --manifest) every file gets one gain, from the integrated\n"
    "loudness of all of them gated as one programme (--album-mode loudest: from the\n"
    "loudest file), limited by the loudest true peak, so that the files keep their\n"
    "levels relative to one another; no file is written before all are measured.\n"
    "With --isolate an album's files are each rendered twice: once to be measured,\n"
    "once to be written with the album's gain (a file whose output differs between\n"
    "the two fails). The JSON's file objects give it all under \"normalization\".\n"
    "--no-loudness measures none of these figures.";

// --load-timeout's default, as the help gives it.
std::string loadTimeoutText() { return platform::fixedText(host::kDefaultLoadTimeoutSeconds, 0); }

// The help with the hosted formats' names and notes put in.
std::string renderAbout() {
  // The numbers 9, 7 and 14 are the lengths of the marks, at signs included. A renamed mark needs
  // its length changed here too, or part of it stays in the help or text after it is lost.
  std::string text = kRenderAboutShape;
  text.replace(text.find("@FORMATS@"), 9, hostedFormatNames(" or "));
  text.replace(text.find("@NOTES@"), 7, formatNotes(&host::HostedFormat::renderNote));
  text.replace(text.find("@LOAD_TIMEOUT@"), 14, loadTimeoutText());
  return text;
}

// The upper bound for --block. The option's help spells out the same number, so the two change
// together.
constexpr int32_t kMaxBlock = 65536;

// Filled in two steps: the parser writes the fields through references, then runRender works the
// separate fields into settings. An optional without a value, or an empty string, stands for an
// option that was not given, and the checks in runRender rest on that.
struct RenderOptions {
  // What these names mean depends on the other options: IN and OUT for a single render, inputs
  // only with -o, and none allowed with --manifest.
  std::vector<std::string> positional;
  std::string outputFolder;
  // hardware_concurrency may return 0 when the number is not known, hence the lower bound of 1.
  // The upper bound is the one that the check of --jobs uses, so the default is a value the option
  // would accept.
  int workers = std::max(1, static_cast<int>(std::min<unsigned>(std::thread::hardware_concurrency(),
                                                                render::kMaxWorkers)));
  // The parser writes some of its members directly; runRender sets others, such as the targets and
  // the precision, before the jobs are made.
  render::RenderSettings settings;
  std::string savePreset;
  // Kept as text, since the option takes one of two words; runRender turns it into a flag.
  std::string precision = "32";
  bool quiet = false;
  bool json = false;
  // Optional because 0 is a usable value for a peak in dBTP and cannot stand for "not given".
  std::optional<double> targetLufs, maxTruePeak;
  std::optional<double> normalizeLufs;
  bool album = false;
  std::string albumMode;  // together or loudest; empty: together
  bool noLoudness = false;
  double toleranceLu = analysis::kDefaultLoudnessToleranceLu;
  // Each file in a process of its own, and the time limits there.
  bool isolate = false;
  // Giving either one is enough to turn isolation on; see isolates.
  std::optional<double> timeout, loadTimeout;
  std::string junit;          // the JUnit file's path; empty for none
  std::string isolatedChild;  // in a child started for one file (Windows): its option's value
  // Jobs from a manifest, a journal of them, and which of them this run takes.
  std::string manifest;
  std::string status;  // the journal's path, %K not yet replaced
  bool resume = false;
  std::optional<std::pair<size_t, size_t>> shard;  // K, N
};

// --shard's K/N.
std::optional<std::pair<size_t, size_t>> parseShard(const std::string& text) {
  // Returns K and N, or nothing when the text is malformed. "0/4" gives 0 and 4; "4/4" is refused,
  // because the remainder of a division by 4 is at most 3.
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const auto number = [](const std::string& t) -> std::optional<size_t> {
    // Only digits are let through, as std::stoul would also take leading spaces and a sign. Nine
    // digits at most keep the value at or below 999999999, which fits a 32-bit unsigned long, so
    // stoul cannot overflow.
    if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return static_cast<size_t>(std::stoul(t));
  };
  // The text is split at the first slash. A second one ends up in the part for N, where it is no
  // digit, so "1/2/3" is refused.
  const auto k = number(text.substr(0, slash)), n = number(text.substr(slash + 1));
  // An N of 0 would leave no remainder to compare with K.
  if (!k || !n || *n == 0 || *k >= *n) return std::nullopt;
  return std::make_pair(*k, *n);
}

// The one place that decides on isolation; limitsOf, by contrast, only carries the numbers. The
// optionals are tested for having a value, not for what the value is.
bool isolates(const RenderOptions& o) { return o.isolate || o.timeout || o.loadTimeout; }

// The meters go on a thread of their own where each file rendering at once
// can have a second core; on a core they share they would only take turns.
bool metersHaveCoresToSpare(int filesAtOnce) {
  // Asks for two processors per file: with 8 processors, 4 files at once get meter threads and 5
  // do not.
  return platform::availableProcessors() >= 2 * filesAtOnce;
}

// A limit that was not given keeps the default that IsolationLimits has for it.
render::IsolationLimits limitsOf(const RenderOptions& o) {
  render::IsolationLimits limits;
  if (o.loadTimeout) limits.loadSeconds = *o.loadTimeout;
  if (o.timeout) limits.renderSeconds = *o.timeout;
  return limits;
}

// The render of --manifest the options ask for; the command line may name
// no files of its own.
render::ManifestRun manifestRunOf(const RenderOptions& o) {
  // File names on the command line would compete with the manifest's jobs, so the first one is
  // refused by name.
  if (!o.positional.empty())
    throw UsageError("unexpected argument " + o.positional[0] +
                     " (with --manifest the jobs come from the manifest)");
  // One preset path cannot serve a run of many jobs, each with an output of its own.
  if (!o.savePreset.empty()) throw UsageError("--save-preset cannot be given with --manifest");
  render::ManifestRun run;
  run.manifest = o.manifest;
  run.outputFolder = o.outputFolder;
  run.status = o.status;
  run.resume = o.resume;
  run.shard = o.shard;
  run.workers = o.workers;
  run.isolate = isolates(o);
  run.limits = limitsOf(o);
  // Hands over the settings as they stand at this call. What runRender derives from the options
  // therefore has to be in place before it calls this function. The hooks around the rendering are
  // set by the caller afterwards.
  run.settings = o.settings;
  return run;
}

// The files of the command line, and that nothing is written over an input.
std::vector<render::FileJob> jobsOf(const RenderOptions& o) {
  // Among the callers here, only the child of an isolated render comes this way: runRender hands a
  // manifest to runManifest, which makes its own jobs. The child needs the plain list of jobs in
  // order to pick its own by number.
  if (!o.manifest.empty()) {
    std::vector<render::FileJob> jobs;
    // The manifest's jobs carry more than the FileJob; only that part is wanted here, so it is
    // moved out and the rest dropped.
    for (render::ManifestJob& m : render::manifestJobs(manifestRunOf(o)))
      jobs.push_back(std::move(m.job));
    return jobs;
  }
  // A name is IN or OUT by its place in a single render, but with a folder every name is an input.
  // The labels passed differ accordingly.
  if (o.outputFolder.empty())
    requireFileNames(o.positional, {"IN", "OUT"});
  else
    requireFileNames(o.positional, {"IN"});
  // With a folder the outputs' names are derived from the inputs, so one input is enough and there
  // is no upper limit. The chosen format goes along to the planning.
  if (!o.outputFolder.empty()) {
    if (o.positional.empty())
      throw UsageError("render -o " + o.outputFolder + " needs at least one input file");
    if (!o.savePreset.empty())
      throw UsageError("--save-preset saves the program of one render; it cannot be given with -o");
    return render::planBatch(o.positional, o.outputFolder, o.settings.outputFormat.format);
  }
  if (o.positional.size() < 2) throw UsageError("render needs an input file and an output file");
  // A third name most likely means that several inputs were intended, so the message points to -o.
  if (o.positional.size() > 2)
    throw UsageError("unexpected argument " + o.positional[2] +
                     " (several inputs go into a folder: -o DIR)");
  return {render::planSingle(o.positional[0], o.positional[1], o.savePreset)};
}

// What the command prints as the files finish: their messages, and a summary
// line for each file rendered or, in a batch, a line for each that failed
// (a single render's failure is the command's).
class Report : public render::BatchListener {
 public:
  // Keeps a reference to the options, which must outlive the report. The jobs are read only in
  // this constructor, so a temporary list will do, as runRender passes for a manifest. batch
  // decides whether a failed file gets a line here or is left for runRender to throw.
  Report(const RenderOptions& options, const std::vector<render::FileJob>& jobs, bool batch)
      : options_(options),
        batch_(batch),
        // Standard output may carry the audio or the preset; the summary then
        // goes where the messages go.
        summariesToStandardError_(jobs.size() == 1 &&
                                  (jobs[0].output == "-" || jobs[0].savePreset == "-")) {}

  // Makes the bar at the first report, when the total and the rate are known. A total of 0 or less
  // is passed on as -1, the bar's value for "unknown". The enabled flag is settled at that moment
  // too and holds for the whole run.
  void progress(const render::BatchProgress& p) override {
    if (!bar_)
      bar_ = std::make_unique<ProgressBar>(p.framesTotal > 0 ? p.framesTotal : -1, p.sampleRate,
                                           !options_.quiet && standardErrorIsTerminal(), p.files);
    bar_->update(p.framesDone, p.filesDone);
  }

  // Called once a file has ended, whether it succeeded or failed. The result is stored before
  // anything is printed, so results() holds the failures as well.
  void finished(const render::FileResult& result) override {
    results_.push_back(result);
    // The bar has to go before any line is printed, or the text would land on top of it. The
    // object stays, and the next progress report draws it again.
    if (bar_) bar_->finish();
    // A preset's warnings come with every file; they are said once.
    for (const std::string& message : result.messages)
      if (said_.insert(message).second)
        std::fprintf(stderr, "tarnwick render: %s\n", message.c_str());
    if (!result.succeeded()) {
      // Counted in a single render too, although its message is not printed here.
      ++failures_;
      if (batch_) {
        // An error text that already contains the input's or the output's name is printed as it
        // is. Any other gets the input's name in front, so that in a batch it is clear which file
        // is meant: "cannot decode" becomes "a.wav: cannot decode".
        const bool named = result.error.find(result.input) != std::string::npos ||
                           result.error.find(result.output) != std::string::npos;
        std::fprintf(stderr, "tarnwick render: %s%s%s\n", named ? "" : result.input.c_str(),
                     named ? "" : ": ", result.error.c_str());
      }
    } else if (!options_.quiet) {
      // Joined into one string first, so that a file's summary and details go out in a single call
      // on either stream.
      const std::string line = render::summaryLine(result) + "\n" + render::summaryDetails(result);
      if (summariesToStandardError_)
        std::fputs(line.c_str(), stderr);
      else
        printOut(line, true);
    }
  }

  int failures() const { return failures_; }
  // Every file's result so far, in the order of the jobs.
  const std::vector<render::FileResult>& results() const { return results_; }

 private:
  // A reference, not a copy: the object passed to the constructor must live as long as the report.
  const RenderOptions& options_;
  const bool batch_;
  // Fixed from the jobs at construction. It concerns single renders only, since it asks for
  // exactly one job.
  const bool summariesToStandardError_;
  std::unique_ptr<ProgressBar> bar_;
  // Holds every message printed so far. It lives as long as the report, so a warning repeated by
  // 20 files of a batch is printed for the first of them only.
  std::set<std::string> said_;
  int failures_ = 0;
  // Kept for the whole run because the JUnit file and the JSON document are made from it after the
  // last file has ended.
  std::vector<render::FileResult> results_;
};

// A child process started for one file of an isolated render (Windows): it
// renders that file and reports to its parent alone.
int runIsolatedChild(RenderOptions& options) {
  // These three are filled in by openIsolatedChild from the option's value: which job to render,
  // whether to describe the plug-in, and the link to the parent.
  size_t index = 0;
  bool describePlugin = false;
  platform::ChildLink link;
  if (!render::openIsolatedChild(options.isolatedChild, index, describePlugin, link))
    throw UsageError(std::string(render::kIsolatedChildOption) + " is the tool's own");
  // The child gets no job handed over; it builds the list again from its options and takes the
  // entry with the given number. Parent and child therefore have to arrive at the same jobs in the
  // same order, and a change to jobsOf must keep its result independent of which process runs it.
  const std::vector<render::FileJob> jobs = jobsOf(options);
  // A number past the end means that the option's value does not belong to this command line.
  if (index >= jobs.size())
    throw UsageError(std::string(render::kIsolatedChildOption) + " is the tool's own");
  return render::runIsolatedChild(jobs[index], render::settingsFor(jobs[index], options.settings),
                                  link, describePlugin);
}

// Works in a fixed order: complete the settings, refuse options that contradict each other, find
// the jobs, ready the outputs, render, then report. Whatever can be refused is refused before the
// first render. The two ways of rendering, from a manifest and from named files, share the hooks
// ready and writeJunit. Errors leave as UsageError or Failure, which main turns into exit status 2
// or 1.
int runRender(RenderOptions& options) {
  // The check on --precision lets only 32 and 64 through, so anything but 64 means 32.
  options.settings.doublePrecision = options.precision == "64";
  options.settings.targets.integratedLufs = options.targetLufs;
  options.settings.targets.maxTruePeakDbtp = options.maxTruePeak;
  options.settings.targets.toleranceLu = options.toleranceLu;
  // Measured only where something shows the figures, the summary or the
  // document: a quiet render without --json shows none, nor its targets'
  // verdicts (a JUnit file gives neither).
  options.settings.measureLoudness = !options.noLoudness && (!options.quiet || options.json);
  // Set only where --no-loudness was asked for. A quiet render also skips the measuring, but has
  // no summary in which a note could appear.
  options.settings.noteUnmeasured = options.noLoudness;
  const bool fromManifest = !options.manifest.empty();
  // Decides how a failure is told: in a batch by a line for each file and the exit status, in a
  // single render by an exception. A manifest counts as a batch even when it holds one job.
  const bool batch = !options.outputFolder.empty() || fromManifest;
  // Taken once here and used again below to choose between renderIsolated and renderBatch.
  const bool isolate = isolates(options);
  if (options.normalizeLufs) {
#ifdef _WIN32
    throw UsageError(
        "--normalize-lufs needs the loudness, which this build does not measure (the Linux "
        "build does)");
#endif
    render::NormalizeRequest& n = options.settings.normalize;
    n.targetLufs = options.normalizeLufs;
    // The default ceiling applies only when normalising. Without --normalize-lufs an absent
    // --max-true-peak stays absent, and no peak is checked.
    n.ceilingDbtp = options.maxTruePeak.value_or(render::kDefaultCeilingDbtp);
    // The ceiling is checked as --max-true-peak is.
    options.settings.targets.maxTruePeakDbtp = n.ceilingDbtp;
  }
  // Tested on the text rather than on the mode it selects, so that even the default mode, when
  // spelled out without --album, is refused.
  if (!options.albumMode.empty() && !options.album)
    throw UsageError("--album-mode " + options.albumMode + " is for --album");
  // An album is one gain shared by several files, so it needs both a loudness to aim for and a run
  // that can hold several files.
  if (options.album) {
    if (!options.normalizeLufs) throw UsageError("--album needs --normalize-lufs");
    if (!batch) throw UsageError("--album takes the files of -o DIR or of a manifest");
    // Both options leave jobs out, and the shared gain would then rest on part of the album only.
    if (options.resume || options.shard)
      throw UsageError(
          "--album gives the gain of all the manifest's jobs; it cannot be given with --resume "
          "or --shard");
    // Anything but "loudest" selects Together, including the empty text of an option that was not
    // given.
    options.settings.normalize.album = options.albumMode == "loudest"
                                           ? render::NormalizeRequest::Album::Loudest
                                           : render::NormalizeRequest::Album::Together;
  }
  try {
    // A child leaves here, after the settings above have been completed as in its parent. It makes
    // no Report, no JUnit file and no document of its own.
    if (!options.isolatedChild.empty()) return runIsolatedChild(options);
    // Without a manifest there are no numbered jobs for a journal to record or for a shard to
    // select.
    if (!fromManifest && (!options.status.empty() || options.resume || options.shard))
      throw UsageError("--status, --resume and --shard are for --manifest");
    // Normalising cannot do without the measurement, so the two options exclude each other.
    if (options.noLoudness && options.normalizeLufs)
      throw UsageError("--normalize-lufs sets the loudness that --no-loudness leaves unmeasured");
    // When both targets are given, the message names --target-lufs.
    if (options.noLoudness && (options.targetLufs || options.maxTruePeak))
      throw UsageError(std::string(options.targetLufs ? "--target-lufs" : "--max-true-peak") +
                       " checks the loudness that --no-loudness leaves unmeasured");
    // The journal is what tells which jobs are done, so resuming without one has nothing to go by.
    if (options.resume && options.status.empty()) throw UsageError(render::kResumeWithoutStatus);
    // The plug-in's files are made no output before the outputs are looked
    // at; a missing plug-in is said once the command line has been checked.
    if (!options.settings.pluginPath.empty()) requirePlugin(options.settings.pluginPath);
    // The document needs standard output to itself.
    std::optional<platform::DocumentOutput> documentOutput;
    // Filled from the first instance that the hook below sees in this process. With isolation the
    // plug-in lives in other processes, and isolatedPlugin takes the description in place of this
    // one.
    std::optional<report::PluginFacts> plugin;
    std::optional<report::Json> isolatedPlugin;
    // Before the jobs are made: a manifest's jobs each copy the settings.
    if (options.json)
      options.settings.inspectInstance = [&](host::Plugin& p) {
        // Later instances find the facts already there and leave them alone, so a batch describes
        // the plug-in once.
        if (!plugin) plugin = report::pluginFacts(p, options.settings.pluginPath);
      };
    // Declared out here because two hooks share it: ready creates it before the rendering, and
    // writeJunit fills it afterwards.
    std::optional<files::OutputFile> junit;
    // What the jobs are checked against, and what is readied for them, once
    // they are known and before any of them renders.
    const auto ready = [&](const std::vector<render::FileJob>& jobs) {
      // Each of the two would print a whole document on standard output, and neither could then be
      // read by itself.
      if (options.json && options.junit == "-")
        throw UsageError("--json and --junit - cannot both have standard output");
      if (!options.junit.empty()) {
        // Compares the path with every input and output before the file object is made, so that
        // the results cannot take the place of audio. This needs the complete list of jobs, which
        // is why it happens in the hook and not among the checks above.
        for (const render::FileJob& job : jobs)
          if (files::sameFile(job.input, options.junit) ||
              files::sameFile(job.output, options.junit))
            throw UsageError("--junit " + options.junit + " names an input or an output file");
        // Only named at this point. It is opened in writeJunit, so a run that throws before then
        // has not opened it.
        junit.emplace(options.junit);
        if (options.junit == "-")
          for (const render::FileJob& job : jobs)
            if (job.output == "-" || job.savePreset == "-")
              throw UsageError("--junit - prints on standard output, which '-' would share");
      }
      if (options.json) {
        // Looks at the preset's path as well as the output's, because either can be '-'.
        for (const render::FileJob& job : jobs)
          if (job.output == "-" || job.savePreset == "-")
            throw UsageError(
                "--json prints its document on standard output, which '-' would share");
        documentOutput.emplace();
      }
      if (!documentOutput && options.junit == "-") documentOutput.emplace();
    };
    // Made only when the jobs are known, as the constructor looks at them. writeJunit uses it
    // without a test, so each branch below has to create it before writeJunit can run.
    std::optional<Report> commandReport;
    const auto writeJunit = [&] {
      // Lets both branches call or pass this hook without asking whether --junit was given.
      if (!junit) return;
      // Built from the stored results, failed files included, so it has to wait until every file
      // has been reported.
      const std::string xml =
          render::renderJunit(toolVersion(), options.settings, commandReport->results());
      // With --json standard output stays reserved, since that document is still to be printed.
      if (documentOutput && !options.json) documentOutput->release();
      junit->open();
      // The file takes bytes, so the text is copied into a byte vector, its length unchanged.
      junit->write(std::vector<uint8_t>(xml.begin(), xml.end()));
      junit->commit();
    };
    if (fromManifest) {
      requirePlugin(options.settings.pluginPath);
      // The number of jobs is not known yet, so the number of workers stands for the files at
      // once. It has to be set before manifestRunOf takes the settings over on the next line.
      options.settings.meterOnSecondThread = metersHaveCoresToSpare(options.workers);
      render::ManifestRun run = manifestRunOf(options);
      // The manifest's jobs become known only inside runManifest, so the checks on them are passed
      // in as a hook instead of being called from here.
      run.beforeRendering = ready;
      // Within the run, so that the journal records the JUnit file's
      // temporary file too.
      run.afterRendering = writeJunit;
      // Points at a local variable of this function, which outlives the call to runManifest below.
      if (options.json) run.isolatedPlugin = &isolatedPlugin;
      // A manifest's jobs write no standard output.
      commandReport.emplace(options, std::vector<render::FileJob>{}, batch);
      // The report was made just above, so writeJunit, which the run calls as its last hook, finds
      // it in place.
      render::runManifest(run, *commandReport);
    } else {
      // Planned before the plug-in is asked for again, so a mistake in the file names is reported
      // ahead of a missing plug-in.
      const std::vector<render::FileJob> jobs = jobsOf(options);
      // The earlier call was skipped for an empty path; this one is made in every case, before
      // anything renders.
      requirePlugin(options.settings.pluginPath);
      // Fewer files than workers means fewer renders at once: a single file with 8 workers counts
      // as one, and 2 processors are then enough for a meter thread.
      options.settings.meterOnSecondThread = metersHaveCoresToSpare(
          static_cast<int>(std::min<size_t>(size_t(options.workers), jobs.size())));
      // Has to come before the rendering, because it throws on conflicting outputs; after it,
      // files could already have been written.
      ready(jobs);
      commandReport.emplace(options, jobs, batch);
      // Both ways report to the same listener, so the code below needs no distinction for results
      // and failures. The time limits apply only to the isolated one, and the plug-in's
      // description is asked of it only for --json.
      if (isolate)
        render::renderIsolated(jobs, options.settings, options.workers, limitsOf(options),
                               *commandReport, options.json ? &isolatedPlugin : nullptr);
      else
        render::renderBatch(jobs, options.settings, options.workers, *commandReport);
      // Called before the failure of a single render is thrown below, so the JUnit file is written
      // for a failed render too.
      writeJunit();
    }
    const std::vector<render::FileResult>& results = commandReport->results();
    // Report printed nothing about a failed single render, only stored it. Throwing it here lets
    // main print the message once and choose the exit status.
    if (!batch && !results.empty() && !results[0].succeeded()) {
      // Some failures come from what the command line asked for; they get the usage status and the
      // hint at --help, the others status 1.
      if (results[0].usageError) throw UsageError(results[0].error);
      throw Failure(results[0].error);
    }
    if (documentOutput) {
      documentOutput->release();
      printOut(
          report::documentText(
              isolate ? render::renderJson(toolVersion(), isolatedPlugin, options.settings, results)
                      : render::renderJson(toolVersion(), plugin, options.settings, results)),
          true);
    }
    // In a batch the failures have been printed one by one, so only the status remains: a single
    // failed file among many makes it 1.
    return commandReport->failures() > 0 ? kExitFailure : kExitSuccess;
  } catch (const render::RenderError& e) {
    // The render code has one exception type for both kinds of error, with a flag to tell them
    // apart; the commands use two types, which main maps to different statuses.
    if (e.usage) throw UsageError(e.what());
    throw Failure(e.what());
  }
}

}  // namespace

// Registers every option and returns the function that main runs after the parse. The parser and
// the callbacks of --tail and --shard use the options object after this function has returned, so
// it is held by a shared pointer that the callbacks and the returned function copy. Checks of a
// single value sit with its option here; rules that involve several options are in runRender and
// the helpers it calls.
CommandRun defineRender(CLI::App& command) {
  auto options = std::make_shared<RenderOptions>();
  command.footer(renderAbout());
  // Takes any number of names, since their number depends on -o and --manifest; jobsOf and
  // manifestRunOf count them. The empty group keeps the entry out of the help's list.
  command.add_option("files", options->positional)->group("");
  command
      .add_option(
          "-o,--output-folder", options->outputFolder,
          wrapped("render every file named into this folder, each under its own name (the folder "
                  "is made if its parent exists)"))
      ->type_name("DIR")
      ->check(nonEmpty("a folder"));
  // The upper bound is the constant that also limits the default in RenderOptions.
  command
      .add_option("-j,--jobs", options->workers,
                  wrapped("with -o or --manifest, how many files render at once (default: the number "
                          "of cores)"))
      ->type_name("N")
      ->check(wholeNumber(1, render::kMaxWorkers));
  addPluginOption(command, options->settings.pluginPath);
  addSettingsOption(command, options->settings.settings, "Applied on top of --preset.");
  // Takes exactly one value each time it is given, so a file name that follows is not mistaken for
  // a second change. TakeAll collects the repeats in the order typed, which matters for changes at
  // the same frame.
  command
      .add_option("--automate", options->settings.automation,
                  wrapped("change a parameter during the render: NAME as for --set, VALUE from 0 "
                          "to 1, TIME the frame it applies from, or seconds with an s (1.5s). "
                          "Repeatable; changes at one frame apply in the order given"))
      ->type_name("NAME=VALUE@TIME")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  command.add_option("--preset", options->settings.preset, wrapped("load a program preset first"))
      ->type_name("FILE.fxp");
  command
      .add_option(
          "--save-preset", options->savePreset,
          wrapped(
              "save the plug-in's program after a successful render (of one file, not with -o)"))
      ->type_name("FILE.fxp")
      ->check(nonEmpty("a path"));
  command
      .add_option("--block", options->settings.block,
                  wrapped("frames per processing call, 1 to 65536 (default 512)"))
      ->type_name("N")
      ->check(wholeNumber(1, kMaxBlock));
  command
      .add_option("--precision", options->precision,
                  wrapped("32-bit or 64-bit float processing (default 32)"))
      ->type_name("32|64")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            // Refuses everything else during the parse, so runRender needs to test for only one of
            // the two.
            return value == "32" || value == "64" ? "" : "takes 32 or 64, not '" + value + "'";
          },
          ""));
  command
      .add_option("--format", options->settings.outputFormat.format,
                  wrapped("OUT's format by the name of its extension (wav, flac, aiff, ogg, ...), "
                          "whatever OUT's own extension says"))
      ->type_name("NAME");
  command
      .add_option("--bits", options->settings.outputFormat.bits,
                  wrapped("OUT's sample format: 16 or 24 for integer PCM, 32 or 64 for float"))
      ->type_name("16|24|32|64");
  command.add_flag("--mono", options->settings.mono,
                   wrapped("write one channel, the mean of the plug-in's two"));
  // The tail: what OUT holds after IN's end.
  command
      .add_option_function<std::string>(
          "--tail",
          [options](const std::string& text) {
            // Dereferenced without a test because the check below has already refused any text
            // that parseTail does not accept. The text is parsed twice, once for the verdict and
            // once for the value.
            options->settings.tail = *render::parseTail(text, options->settings.tail);
          },
          wrapped("what follows IN's end in OUT, the plug-in fed silence: none (the default), "
                  "auto (until the output has stayed below -90 dBFS on every channel for 100 ms, "
                  "or the plug-in's reported tail has passed, at most --max-tail), or SECONDS "
                  "(round(SECONDS x rate) frames, halves rounded up)"))
      ->type_name("none|auto|SECONDS")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // Only asks whether the text can be parsed; the result is thrown away, so an empty
            // tail will do as the second argument.
            return render::parseTail(text, {})
                       ? ""
                       : "takes none, auto or a number of seconds from 0 to " +
                             platform::generalText(render::kMaxTailSeconds) + ", not '" + text +
                             "'";
          },
          ""));
  // Stored in the same tail structure that --tail works on, but through an option of its own, so
  // it can be given without --tail.
  addDecimalOption(command, "--max-tail", options->settings.tail.maxSeconds,
                   wrapped("the longest tail --tail auto adds, in seconds (default 30)"),
                   CLI::Validator(
                       [](std::string& text) -> std::string {
                         return render::tailSeconds(text)
                                    ? ""
                                    : "takes a number of seconds from 0 to " +
                                          platform::generalText(render::kMaxTailSeconds) +
                                          ", not '" + text + "'";
                       },
                       ""))
      ->type_name("SECONDS");
  addDecimalOption(
      command, "--target-lufs", options->targetLufs,
      wrapped("the integrated loudness OUT is to have, in LUFS: a file further from it than "
              "--lufs-tolerance is marked in the summary"),
      decimalNumber())
      ->type_name("LUFS");
  addDecimalOption(command, "--lufs-tolerance", options->toleranceLu,
                   wrapped("how far from --target-lufs OUT may lie either way, in LU (default 1)"),
                   decimalNumber(0.0))
      ->type_name("LU");
  // Serves two purposes: a limit that the output is checked against and, when normalising, the
  // ceiling for the gain. The field stays empty when the option is absent, so that runRender can
  // apply the default to normalising alone.
  addDecimalOption(
      command, "--max-true-peak", options->maxTruePeak,
      wrapped("the highest true peak OUT may have, in dBTP: a file above it is marked; with "
              "--normalize-lufs, the ceiling the gain is lowered to meet (default -1)"),
      decimalNumber())
      ->type_name("DBTP");
  addDecimalOption(
      command, "--normalize-lufs", options->normalizeLufs,
      wrapped("give OUT one linear gain after the plug-in so that its integrated loudness is "
              "LUFS, lowered where the true peak would pass --max-true-peak (default -1 dBTP)"),
      decimalNumber(-70.0))
      ->type_name("LUFS");
  // That it needs --normalize-lufs and several files is checked in runRender, once all options are
  // known, whatever their order on the command line.
  command.add_flag("--album", options->album,
                   wrapped("with --normalize-lufs and -o DIR or --manifest, one gain for all the "
                           "files, from their loudness together"));
  command
      .add_option("--album-mode", options->albumMode,
                  wrapped("together (the default): the album's gain from the files gated as one "
                          "programme; loudest: from the loudest file"))
      ->type_name("together|loudest")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            // With only these two words let through, runRender can treat all that is not "loudest"
            // as the default.
            return value == "together" || value == "loudest"
                       ? ""
                       : "takes together or loudest, not '" + value + "'";
          },
          ""));
  command.add_flag("--no-loudness", options->noLoudness,
                   wrapped("measure no loudness and no true peak of IN or OUT (the summary and "
                           "--json say so), for the fastest render"));
  addJsonOption(command, options->json, "each file's figures");
  command.add_flag("--isolate", options->isolate,
                   wrapped("render each file in a process of its own: a crash or a hang of the "
                           "plug-in costs that file alone"));
  // Setting the value is all it takes to imply --isolate, as isolates looks at the optional and
  // the flag needs no change.
  addDecimalOption(command, "--timeout", options->timeout,
                   wrapped("stop a file whose rendering takes longer than this, in seconds "
                           "(implies --isolate; default: no limit)"),
                   decimalNumber(0.001))
      ->type_name("SECONDS");
  // The default in the help comes from loadTimeoutText, which the long description uses as well,
  // so the two agree.
  addDecimalOption(command, "--load-timeout", options->loadTimeout,
                   wrapped("stop a file whose plug-in takes longer than this to load and set "
                           "up, in seconds (implies --isolate; default " +
                           loadTimeoutText() + ")"),
                   decimalNumber(0.001))
      ->type_name("SECONDS");
  // An empty path is refused here, so in runRender an empty string can only mean that the option
  // was not given. The same holds for --manifest and --status below.
  command
      .add_option("--junit", options->junit,
                  wrapped("also write the results as JUnit XML to FILE ('-': standard output)"))
      ->type_name("FILE")
      ->check(nonEmpty("a path"));
  command
      .add_option("--manifest", options->manifest,
                  wrapped("render the jobs of a JSON Lines file, one job a line, each with its "
                          "own settings (see below)"))
      ->type_name("JOBS.jsonl")
      ->check(nonEmpty("a path"));
  // The path is stored as typed, with %K still in it.
  command
      .add_option("--status", options->status,
                  wrapped("with --manifest, append a JSON line to FILE as each job ends (%K: the "
                          "shard's number)"))
      ->type_name("FILE")
      ->check(nonEmpty("a path"));
  command.add_flag("--resume", options->resume,
                   wrapped("with --status, skip the jobs it says were rendered whose outputs are "
                           "unchanged"));
  // The callback parses the text again and stores the pair; the check has refused malformed text
  // beforehand, so the field is empty only when the option was not given.
  command
      .add_option_function<std::string>(
          "--shard", [options](const std::string& text) { options->shard = parseShard(text); },
          wrapped("with --manifest, render only the jobs whose number modulo N is K (0 <= K < N)"))
      ->type_name("K/N")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            return parseShard(text) ? ""
                                    : "takes K/N with 0 <= K < N, as 0/4, not '" + text + "'";
          },
          ""));
  // Put by the tool on the command line of a child it starts, and kept out of the help by the
  // empty group. Any value in it sends runRender down the child's path.
  command.add_option(render::kIsolatedChildOption, options->isolatedChild)->group("");
  command.add_flag("--quiet", options->quiet, wrapped("no progress bar and no summary line"));
  // runRender takes the options by reference and completes the settings in them, so it works on
  // the shared object itself and not on a copy.
  return [options] { return runRender(*options); };
}

}  // namespace tarnwick::tools
