/*
 * Renders every file of a batch in a child process of its own, so that a plug-in that crashes or
 * hangs costs that file and not the batch. A child runs one FileRender, notes its stage, frames
 * and temporary files in shared memory, and sends its result back as a line of JSON. The parent
 * keeps up to a given number of children running, stops those past a time limit, and builds a
 * result from the shared memory where no reply can be used. Files end in any order, but their
 * results are handed on in the order of the jobs. An album goes through this twice, first to
 * measure and then to write with the common gain.
 */
#include "render/isolated_batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/decimal_text.h"
#include "platform/utf8_paths.h"
#include "report/plugin_facts.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#endif

namespace tarnwick::render {

using report::Json;

namespace {

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What the parent and a child both see. The child writes, the parent reads,
// also after the child's death.
struct SharedState {
  static constexpr int kSlots = 4;  // OUT's, the preset's and the unscaled output's temporary files
  static constexpr size_t kPathBytes = 4096;
  // Nothing here stores SettingUp, so a child counts as setting up while its block still holds the
  // zero it starts with. SettingUp must therefore stay the first value.
  enum Stage : int32_t { SettingUp, Rendering, Finishing };
  std::atomic<int32_t> stage;
  std::atomic<int64_t> stageStartedNs;  // the steady clock, which both processes share
  std::atomic<int64_t> frames;          // rendered so far
  std::atomic<uint32_t> temporaries;    // the slots that hold a temporary file's path
  char temporary[kSlots][kPathBytes];
};
// An atomic that is not lock-free may keep its lock in one process's own memory, where it would
// not hold off the other process.
static_assert(std::atomic<int64_t>::is_always_lock_free, "the figures are read by another process");

SharedState* gShared = nullptr;  // in a child: its own

// Called as a temporary file is made and again as it goes. A freed slot is used again: with slots
// 0 and 1 taken temporaries is 3, removing the first path leaves 2, and the next path goes into
// slot 0. A path that finds no free slot is left unrecorded, and the parent then knows nothing of
// it.
void noteTemporary(const std::string& path, bool made) {
  SharedState& s = *gShared;
  for (int slot = 0; slot < SharedState::kSlots; ++slot) {
    const uint32_t bit = 1u << slot;
    const bool used = (s.temporaries.load() & bit) != 0;
    // The length must stay below kPathBytes to leave room for the closing zero byte, so the
    // longest path recorded has 4095 bytes.
    if (made && !used && path.size() < SharedState::kPathBytes) {
      std::memcpy(s.temporary[slot], path.c_str(), path.size() + 1);
      // The bit is set after the copy: the child may die between the two, and the parent takes a
      // set bit to mean that a complete path is there.
      s.temporaries.fetch_or(bit);
      return;
    }
    if (!made && used && path == s.temporary[slot]) {
      s.temporaries.fetch_and(~bit);
      return;
    }
  }
}

// The time is stored before the stage, so a parent that sees Rendering also finds its start. The
// other way round it could read a start of 0 and take the limit as long past. Finishing sets the
// time anew, so it has the render limit to itself again.
void enterStage(SharedState& s, SharedState::Stage stage) {
  s.stageStartedNs.store(nowNs());
  s.stage.store(stage);
}

// A result as it passes from the child to the parent: every figure exact
// (doubles by their bits, so NaN and the infinities pass too).
Json bits(double value) {
  // The number passes as an unsigned integer, since JSON has no form for NaN or the infinities:
  // 1.0 travels as 4607182418800017408.
  uint64_t b = 0;
  std::memcpy(&b, &value, sizeof b);
  return b;
}
double fromBits(const Json& j) {
  const uint64_t b = j.get<uint64_t>();
  double value = 0;
  std::memcpy(&value, &b, sizeof value);
  return value;
}
// An absent figure becomes null, which stays distinct from a figure that is present but NaN, as
// that one travels as an integer.
Json bits(const std::optional<double>& value) { return value ? bits(*value) : Json(); }
std::optional<double> optionalFromBits(const Json& j) {
  if (j.is_null()) return std::nullopt;
  return fromBits(j);
}

// Each channel is a pair, peak first and then mean square. levelsFromWire reads them by position,
// so the two functions must keep the same order.
Json levelsWire(const std::vector<ChannelLevel>& levels) {
  Json j = Json::array();
  for (const ChannelLevel& l : levels) j.push_back({bits(l.peak), bits(l.meanSquare)});
  return j;
}
std::vector<ChannelLevel> levelsFromWire(const Json& j) {
  std::vector<ChannelLevel> levels;
  for (const Json& l : j) levels.push_back({fromBits(l[0]), fromBits(l[1])});
  return levels;
}

// Null stands for loudness that was not measured at all. Within the object, integrated and range
// can be null on their own, while the two peaks are plain numbers.
Json loudnessWire(const std::optional<analysis::LoudnessFigures>& f) {
  if (!f) return Json();
  return {{"measured", f->loudnessMeasured},   {"integrated", bits(f->integratedLufs)},
          {"range", bits(f->loudnessRangeLu)}, {"samplePeak", bits(f->samplePeakDbfs)},
          {"truePeak", bits(f->truePeakDbtp)}, {"frames", f->frames},
          {"nonFinite", f->nonFiniteSamples}};
}
std::optional<analysis::LoudnessFigures> loudnessFromWire(const Json& j) {
  if (j.is_null()) return std::nullopt;
  analysis::LoudnessFigures f;
  f.loudnessMeasured = j["measured"].get<bool>();
  f.integratedLufs = optionalFromBits(j["integrated"]);
  f.loudnessRangeLu = optionalFromBits(j["range"]);
  f.samplePeakDbfs = fromBits(j["samplePeak"]);
  f.truePeakDbtp = fromBits(j["truePeak"]);
  f.frames = j["frames"].get<int64_t>();
  j["nonFinite"].get_to(f.nonFiniteSamples);
  return f;
}

// Must stay in step with resultFromWire, key by key. The input path is left out because the parent
// has it from the job, and so are ending, death and the time limit, which the parent works out
// itself when there is no reply. Enums pass as their integer values.
Json resultWire(const FileResult& r) {
  Json checks = Json::array();
  for (const analysis::TargetCheck& c : r.targetChecks)
    checks.push_back({{"kind", static_cast<int>(c.kind)},
                      {"verdict", static_cast<int>(c.verdict)},
                      {"measured", bits(c.measured)},
                      {"limit", bits(c.limit)},
                      {"tolerance", bits(c.tolerance)},
                      {"reason", c.reason}});
  Json normalization = Json();
  if (r.normalization) {
    const Normalization& n = *r.normalization;
    normalization = {{"target", bits(n.targetLufs)},
                     {"ceiling", bits(n.ceilingDbtp)},
                     {"unscaled", bits(n.unscaledLufs)},
                     {"unscaledPeak", bits(n.unscaledTruePeakDbtp)},
                     {"applied", n.gain.applied},
                     {"gain", bits(n.gain.gainDb)},
                     {"limited", n.gain.limitedByCeiling},
                     {"expected", bits(n.gain.expectedLufs)},
                     {"note", n.gain.note},
                     {"albumMode", n.albumMode},
                     {"album", bits(n.albumLufs)},
                     {"albumFiles", n.albumFiles},
                     {"blocks", Json::array()}};
    // The blocks go along as triples of bin, count and energy, because the parent rebuilds each
    // file's histogram from them to find the loudness of a whole album.
    for (const analysis::GatingHistogram::Entry& e : n.unscaledBlocks)
      normalization["blocks"].push_back({e.bin, e.count, bits(e.energy)});
  }
  return {{"output", r.output},
          {"normalization", normalization},
          {"sampleRate", r.sampleRate},
          {"frames", r.frames},
          {"format", {r.outputFormat.container, r.outputFormat.encoding}},
          {"inputLevels", levelsWire(r.inputLevels)},
          {"outputLevels", levelsWire(r.outputLevels)},
          {"inputLoudness", loudnessWire(r.inputLoudness)},
          {"outputLoudness", loudnessWire(r.outputLoudness)},
          {"targetChecks", checks},
          {"seconds", bits(r.seconds)},
          {"processingSeconds", bits(r.processingSeconds)},
          {"tail", r.tail ? Json{r.tail->frames, static_cast<int>(r.tail->end)} : Json()},
          {"messages", r.messages},
          {"error", r.error},
          {"usageError", r.usageError}};
}

// Expects an object made by resultWire and a fresh r, as the target checks are appended. Looking
// up a missing key in a const Json is undefined behaviour, not an error that can be caught, so the
// writer puts in every key and uses null for what is absent.
void resultFromWire(const Json& j, FileResult& r) {
  r.output = j["output"].get<std::string>();
  r.sampleRate = j["sampleRate"].get<int32_t>();
  r.frames = j["frames"].get<int64_t>();
  r.outputFormat = {j["format"][0].get<int>(), j["format"][1].get<int>()};
  r.inputLevels = levelsFromWire(j["inputLevels"]);
  r.outputLevels = levelsFromWire(j["outputLevels"]);
  r.inputLoudness = loudnessFromWire(j["inputLoudness"]);
  r.outputLoudness = loudnessFromWire(j["outputLoudness"]);
  for (const Json& c : j["targetChecks"]) {
    analysis::TargetCheck check;
    check.kind = static_cast<analysis::TargetKind>(c["kind"].get<int>());
    check.verdict = static_cast<analysis::Verdict>(c["verdict"].get<int>());
    check.measured = optionalFromBits(c["measured"]);
    check.limit = fromBits(c["limit"]);
    check.tolerance = fromBits(c["tolerance"]);
    check.reason = c["reason"].get<std::string>();
    r.targetChecks.push_back(check);
  }
  if (const Json& n = j["normalization"]; !n.is_null()) {
    Normalization norm;
    norm.targetLufs = fromBits(n["target"]);
    norm.ceilingDbtp = fromBits(n["ceiling"]);
    norm.unscaledLufs = optionalFromBits(n["unscaled"]);
    norm.unscaledTruePeakDbtp = fromBits(n["unscaledPeak"]);
    norm.gain.applied = n["applied"].get<bool>();
    norm.gain.gainDb = fromBits(n["gain"]);
    norm.gain.limitedByCeiling = n["limited"].get<bool>();
    norm.gain.expectedLufs = optionalFromBits(n["expected"]);
    norm.gain.note = n["note"].get<std::string>();
    norm.albumMode = n["albumMode"].get<std::string>();
    norm.albumLufs = optionalFromBits(n["album"]);
    norm.albumFiles = n["albumFiles"].get<size_t>();
    for (const Json& e : n["blocks"])
      norm.unscaledBlocks.push_back({e[0].get<size_t>(), e[1].get<uint64_t>(), fromBits(e[2])});
    r.normalization = norm;
  }
  r.seconds = fromBits(j["seconds"]);
  r.processingSeconds = fromBits(j["processingSeconds"]);
  if (!j["tail"].is_null())
    r.tail =
        TailFigures{j["tail"][0].get<int64_t>(), static_cast<TailEnd>(j["tail"][1].get<int>())};
  r.messages = j["messages"].get<std::vector<std::string>>();
  r.error = j["error"].get<std::string>();
  r.usageError = j["usageError"].get<bool>();
}

// "1.5 s", "0.25 s", "5 s".
std::string secondsText(double seconds) {
  // The decimals are what make stripping zeros correct: 10 becomes "10.000", the zeros go as far
  // as the point, and then the point goes, which leaves "10". Without a point the zero of 10 would
  // be lost too.
  std::string text = platform::fixedText(seconds, 3);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text + " s";
}

// A negative expected length means the header did not tell it: "4096 of 96000 frames" when it is
// known, "4096 frames" when it is not.
std::string framesText(int64_t done, int64_t expected) {
  return std::to_string(done) + (expected >= 0 ? " of " + std::to_string(expected) : "") +
         " frames";
}

#ifdef _WIN32
// A crash ends a started child with the exception's code, without the
// system's error dialogue or debugger: its parent reports it.
LONG WINAPI endWithException(EXCEPTION_POINTERS* info) {
  // Ends the process on the spot, without exit handlers or destructors, which could hang or fault
  // again after a crash.
  TerminateProcess(GetCurrentProcess(), info && info->ExceptionRecord
                                            ? info->ExceptionRecord->ExceptionCode
                                            : EXCEPTION_NONCONTINUABLE_EXCEPTION);
  return EXCEPTION_EXECUTE_HANDLER;
}
#endif

struct Running {
  // The job's place in the batch, which is also where its result goes in finished.
  size_t index = 0;
  std::unique_ptr<platform::ChildProcess> child;
  // Taken by the parent just before the start. The limit on loading counts from here, since the
  // child stores no time until its set-up is over.
  int64_t startedNs = 0;
};

}  // namespace

// The body of a child process. It returns 0 even for a file that failed, because the failure
// travels in the reply; the parent looks at the exit status when no reply came.
int runIsolatedChild(const FileJob& job, const RenderSettings& settings,
                     const platform::ChildLink& link, bool describePlugin) {
  SharedState& shared = *static_cast<SharedState*>(link.shared);
  // Must be set before the watch on temporary files begins, as noteTemporary uses it without a
  // check.
  gShared = &shared;
#ifdef _WIN32
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(endWithException);
#endif
  files::watchTemporaryFiles(noteTemporary);
  Json reply = Json::object();
  try {
    // A copy, so that the inspection can be wrapped here while the caller's settings stay as they
    // are. The caller's own inspection still runs first.
    RenderSettings own = settings;
    own.inspectInstance = [&](host::Plugin& p) {
      if (settings.inspectInstance) settings.inspectInstance(p);
      // Said at once, so that a document has it even where every file crashes.
      if (describePlugin)
        platform::sendToParent(
            link, Json{{"plugin", report::pluginJson(report::pluginFacts(p, settings.pluginPath))}}
                          .dump() +
                      "\n");
    };
    FileRender render(job);
    const bool ready = render.setUp(own);
    // Entered even when the file cannot be rendered, so that the time finish takes to release the
    // instance falls under the render limit and not the load limit.
    enterStage(shared, SharedState::Rendering);
    if (ready) render.render(shared.frames);
    enterStage(shared, SharedState::Finishing);
    // finish comes before the result is read, because putting OUT in place can itself fail and
    // that belongs in the reply.
    render.finish();
    reply["result"] = resultWire(render.result());
  } catch (const RenderError& e) {
    // RenderError is a std::exception too, so this handler has to come first. Its reply has "stop"
    // in place of "result", which tells the parent to start no further files.
    reply["stop"] = {{"error", e.what()}, {"usage", e.usage}};
  } catch (const std::exception& e) {
    // What the plug-in threw where no render catches it.
    FileResult failed;
    failed.error = settings.pluginPath + ": the plug-in threw an exception: " + e.what();
    // resultFromWire overwrites the parent's output path with the one in the reply, so it is
    // filled in here as well.
    failed.output = job.output;
    reply["result"] = resultWire(failed);
  }
  // The dump escapes line breaks within strings, so the newline added here is the one that ends
  // the message for the parent.
  platform::sendToParent(link, reply.dump() + "\n");
  return 0;
}

// Reads back the tag that renderEachIsolated gave the child: "12+" yields job 12 with the
// plug-in's description, "12" the same job without it. Text after the number, as in "12x", or no
// number at all gives false; the outputs may have been changed by then.
bool openIsolatedChild(const std::string& value, size_t& jobIndex, bool& describePlugin,
                       platform::ChildLink& link) {
#ifdef _WIN32
  std::string tag;
  if (!platform::openChildLink(value, sizeof(SharedState), tag, link)) return false;
  // INDEX or INDEX+ (+: with the plug-in's object).
  describePlugin = !tag.empty() && tag.back() == '+';
  if (describePlugin) tag.pop_back();
  char* end = nullptr;
  jobIndex = std::strtoull(tag.c_str(), &end, 10);
  return !tag.empty() && *end == '\0';
#else
  (void)value, (void)jobIndex, (void)describePlugin, (void)link;
  // On other systems the child gets its job through the function handed to ChildProcess::start, so
  // there is no command-line value to read.
  return false;
#endif
}

namespace {

// Returns one result for each job, in the order of jobs, or throws the first RenderError a child
// reported once no child is left running. A file that fails, crashes or times out does not stop
// the others.
std::vector<FileResult> renderEachIsolated(const std::vector<FileJob>& jobs,
                                           const RenderSettings& settings, int workers,
                                           const IsolationLimits& limits, BatchListener& listener,
                                           std::optional<report::Json>* plugin) {
  const size_t count = jobs.size();
  std::vector<FileResult> results;
  if (count == 0) return results;
  // Relies on the return above for an empty batch: with a count of 0 the upper bound would lie
  // below the lower one, which std::clamp does not allow.
  workers = std::clamp(workers, 1, static_cast<int>(std::min<size_t>(count, kMaxWorkers)));

  BatchProgress progress;
  progress.files = count;
  std::vector<int64_t> expected(count);
  // Is -1 until a rate is known, then the rate shared so far, and 0 once two files differ. 44100
  // and 44100 stay 44100; 44100 and 48000 give 0, and a further 48000 leaves it at 0.
  int32_t rate = -1;
  for (size_t i = 0; i < count; ++i) {
    int32_t fileRate = 0;
    expected[i] = announcedLength(jobs[i].input, fileRate);
    // A file of unknown length has -1 here and adds nothing to the total, so framesDone can come
    // to exceed framesTotal.
    progress.framesTotal += std::max<int64_t>(0, expected[i]);
    if (fileRate > 0) rate = rate < 0 || rate == fileRate ? fileRate : 0;
  }
  progress.sampleRate = std::max(rate, 0);

  std::vector<std::optional<FileResult>> finished(count);
  std::vector<Running> running;
  int64_t framesOfFinished = 0;
  std::optional<RenderError> stopped;
  const auto limitNs = [](double seconds) { return static_cast<int64_t>(seconds * 1e9); };

  // How a child's file ended, from what it sent or from how it died.
  const auto conclude = [&](Running& r, bool timedOut, bool duringSetUp) {
    const FileJob& job = jobs[r.index];
    auto* shared = static_cast<SharedState*>(r.child->shared());
    FileResult result;
    result.input = job.input;
    result.output = job.output;
    // One JSON object a line: the plug-in's object, then the file's end.
    Json reply;
    const std::string& received = r.child->received();
    // Only text up to a newline counts, so a line cut short by the child's death is passed over.
    // One that does not parse gives a value that is no object, and is skipped without an
    // exception.
    for (size_t at = 0, end; (end = received.find('\n', at)) != std::string::npos; at = end + 1) {
      Json line = Json::parse(received.substr(at, end - at), nullptr, false);
      if (!line.is_object()) continue;
      // Kept whatever becomes of the file afterwards; the first description to arrive is the one
      // that stays.
      if (plugin && !*plugin && line.contains("plugin")) *plugin = line["plugin"];
      if (line.contains("result") || line.contains("stop")) reply = std::move(line);
    }
    // A reply counts only from a child that exited by itself. One that sent its result and then
    // crashed, say while unloading the plug-in, is reported as crashed.
    if (timedOut || r.child->end().kind != platform::ChildEnd::Exited) reply = Json();
    const bool stops = reply.is_object() && reply.contains("stop");
    if (stops) {
      // Children run side by side, so several may meet the same fault; the first is kept to be
      // thrown.
      if (!stopped)
        stopped.emplace(reply["stop"]["error"].get<std::string>(),
                        reply["stop"]["usage"].get<bool>());
    } else if (reply.is_object() && reply.contains("result")) {
      resultFromWire(reply["result"], result);
    } else {
      // The shared memory outlives the child, so its last count of frames can still be read.
      result.frames = shared->frames.load();
      result.duringSetUp = duringSetUp;
      const std::string when = duringSetUp
                                   ? " while loading and setting up the plug-in"
                                   : " after " + framesText(result.frames, expected[r.index]);
      if (timedOut) {
        result.ending = FileResult::Ending::TimedOut;
        // The limit reported is that of the stage the child was in. With a limit of 30 s the
        // message reads "timed out after 30 s, with 4096 of 96000 frames rendered", or, in set-up,
        // "timed out after 30 s while loading and setting up the plug-in".
        result.timeLimitSeconds = duringSetUp ? limits.loadSeconds : limits.renderSeconds;
        result.error =
            "timed out after " + secondsText(result.timeLimitSeconds) +
            (duringSetUp ? when
                         : ", with " + framesText(result.frames, expected[r.index]) + " rendered");
      } else if (r.child->end().kind == platform::ChildEnd::Died) {
        result.ending = FileResult::Ending::Crashed;
        result.death = platform::deathText(r.child->end().code);
        result.error = "crashed: the plug-in died of " + result.death + when;
      } else {
        // The process exited without a usable reply, as when the plug-in calls exit() itself.
        // There is no signal to name, so the exit status stands in for the cause.
        result.ending = FileResult::Ending::Crashed;
        result.death = "exit status " + std::to_string(r.child->end().code);
#ifdef _WIN32
        // The status the C library's abort() ends a process with.
        if (r.child->end().code == 3)
          result.error = "crashed: the plug-in aborted the process (" + result.death + ")" + when;
        else
#endif
          result.error = "crashed: the plug-in ended the process with " + result.death + when;
      }
    }
    // What the child could not remove, it being dead.
    const uint32_t left = shared->temporaries.load();
    for (int slot = 0; slot < SharedState::kSlots; ++slot)
      if (left & (1u << slot)) platform::removeFile(shared->temporary[slot]);
    // A fault every file meets leaves this file and those after it without
    // a result.
    if (stops) return;
    // Added as the child is about to leave running, so that the progress total neither drops nor
    // counts its frames twice.
    framesOfFinished += result.frames;
    finished[r.index] = std::move(result);
    listener.ended(r.index, *finished[r.index]);
  };

  size_t next = 0;
  const auto report = [&] {
    // results.size() is the next job to hand on. If job 1 ends before job 0 it waits in finished,
    // and both go out once job 0 has ended. The listener's ended call, by contrast, comes as soon
    // as a file is done.
    while (results.size() < next && finished[results.size()]) {
      results.push_back(std::move(*finished[results.size()]));
      listener.finished(results.back());
    }
    progress.filesDone = results.size();
    progress.framesDone = framesOfFinished;
    for (const Running& r : running)
      progress.framesDone += static_cast<SharedState*>(r.child->shared())->frames.load();
    listener.progress(progress);
  };

  for (;;) {
    // After a stop no new child is started, but those already running are seen through to their
    // end.
    while (!stopped && next < count && running.size() < static_cast<size_t>(workers)) {
      Running r;
      r.index = next;
      r.child = std::make_unique<platform::ChildProcess>();
      r.startedNs = nowNs();
      const FileJob& job = jobs[next];
      // Asked of each child started until a description has arrived, so several may send one when
      // the first files start together.
      const bool describe = plugin && !*plugin;
      std::string error;
      const bool started = r.child->start(
          sizeof(SharedState),
          [&](const platform::ChildLink& link) {
#ifndef _WIN32
            // A child outlives no parent that is stopped: its signal
            // handlers remove what it was writing.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // Covers a parent that died before the prctl call took effect: its death signal would
            // not come any more, and a parent id of 1 shows that the child has already been handed
            // on.
            if (getppid() == 1) return 1;
#endif
            return runIsolatedChild(job, settingsFor(job, settings), link, describe);
          },
          kIsolatedChildOption,
          std::to_string(job.relaunchIndex.value_or(next)) + (describe ? "+" : ""), error);
      // Counted before the outcome of the start is looked at, since report passes on results below
      // next and must include a file that could not be started.
      ++next;
      if (!started) {
        FileResult failed;
        failed.input = job.input;
        failed.output = job.output;
        failed.error = "cannot start a process to render " + job.input + " in: " + error;
        finished[r.index] = std::move(failed);
        listener.ended(r.index, *finished[r.index]);
        report();
        continue;
      }
      running.push_back(std::move(r));
    }
    if (running.empty()) break;

    // Until the nearest time limit, and often enough for the progress display.
    int64_t waitNs = 100'000'000;
    const int64_t now = nowNs();
    for (const Running& r : running) {
      const auto* shared = static_cast<const SharedState*>(r.child->shared());
      const bool settingUp = shared->stage.load() == SharedState::SettingUp;
      const double limit = settingUp ? limits.loadSeconds : limits.renderSeconds;
      if (limit <= 0) continue;
      // The start of set-up comes from the parent's own record; later stages have theirs in shared
      // memory.
      const int64_t from = settingUp ? r.startedNs : shared->stageStartedNs.load();
      // With a limit of 30 s and 29.95 s gone the wait shrinks from 100 ms to 50 ms. A limit
      // already past makes it negative, which becomes 0 below. The wait is rounded up to whole
      // milliseconds, so that the last fraction of one does not turn into a run of waits of 0.
      waitNs = std::min(waitNs, from + limitNs(limit) - now);
    }
    std::vector<platform::ChildProcess*> children;
    for (Running& r : running) children.push_back(r.child.get());
    platform::waitForChildren(
        children, static_cast<int>(std::max<int64_t>(0, (waitNs + 999'999) / 1'000'000)));

    // Read again after the wait, as the earlier time would miss the limits that ran out during it.
    const int64_t after = nowNs();
    for (auto it = running.begin(); it != running.end();) {
      auto* shared = static_cast<SharedState*>(it->child->shared());
      const bool settingUp = shared->stage.load() == SharedState::SettingUp;
      if (it->child->end().kind != platform::ChildEnd::Running) {
        conclude(*it, false, settingUp);
      } else {
        const double limit = settingUp ? limits.loadSeconds : limits.renderSeconds;
        const int64_t from = settingUp ? it->startedNs : shared->stageStartedNs.load();
        if (limit <= 0 || after < from + limitNs(limit)) {
          ++it;
          continue;
        }
        it->child->kill();
        // The child has to be gone before conclude runs, which reads how it ended and removes its
        // temporary files; a live child could still be writing them.
        while (it->child->end().kind == platform::ChildEnd::Running)
          platform::waitForChildren({it->child.get()}, 10);
        // The child may have exited by itself just before the kill. It then counts as a normal
        // end, and its reply is used.
        conclude(*it, it->child->end().kind != platform::ChildEnd::Exited, settingUp);
      }
      // Destroys the ChildProcess, and conclude has by now finished with its shared memory. The
      // iterator moves on through erase here and by ++it for a child that goes on running.
      it = running.erase(it);
    }
    report();
  }
  report();
  // Thrown once every child has ended. The results gathered so far are not returned, though the
  // listener has already had those that were passed on.
  if (stopped) throw *stopped;
  return results;
}

// Keeps the results of a round of an album's renders, passing on its progress.
class RoundListener : public BatchListener {
 public:
  explicit RoundListener(BatchListener& outer) : outer_(outer) {}
  // Each round counts its files and frames from zero, so the outer listener sees progress start
  // afresh for the second.
  void progress(const BatchProgress& p) override { outer_.progress(p); }
  // A file's result in a round is not its last word; renderAlbumIsolated reports the final ones
  // itself.
  void finished(const FileResult&) override {}

 private:
  BatchListener& outer_;
};

// An album whose files render in processes of their own: a child cannot wait
// for the album's gain while files after it wait for a child, so each file
// is rendered twice. The children of the first round measure (their figures
// pass to this process by their bits), the gain is chosen here, and those of
// the second write OUT with it, once they have measured the plug-in's output
// as the first did.
std::vector<FileResult> renderAlbumIsolated(const std::vector<FileJob>& jobs,
                                            const RenderSettings& settings, int workers,
                                            const IsolationLimits& limits, BatchListener& listener,
                                            std::optional<report::Json>* plugin) {
  RoundListener quiet(listener);
  std::vector<FileResult> results =
      renderEachIsolated(jobs, settings, workers, limits, quiet, plugin);
  std::vector<UnscaledFigures> measured;
  std::vector<size_t> album;
  for (size_t i = 0; i < results.size(); ++i) {
    const FileResult& r = results[i];
    // A file that failed or has no normalization stays out of the album: it has no part in the
    // gain, is not rendered again, and keeps its first result.
    if (!r.succeeded() || !r.normalization) continue;
    UnscaledFigures f;
    f.integratedLufs = r.normalization->unscaledLufs;
    f.truePeakDbtp = r.normalization->unscaledTruePeakDbtp;
    // As the child had them: none for samples that are not finite.
    if (f.integratedLufs && !std::isnan(*f.integratedLufs) && *f.integratedLufs != INFINITY) {
      f.blocks.emplace();
      f.blocks->fromEntries(r.normalization->unscaledBlocks);
    }
    measured.push_back(std::move(f));
    // Ties measured[k] to results[album[k]]. If the second of three files fails, album holds 0 and
    // 2, and the second round's result 1 goes back to place 2.
    album.push_back(i);
  }
  // Pointers are taken once measured is complete, because its growth could move the elements they
  // point to.
  std::vector<const UnscaledFigures*> figures;
  for (const UnscaledFigures& f : measured) figures.push_back(&f);
  const AlbumGain gain = albumGain(figures, settings.normalize);
  std::vector<FileJob> second;
  for (size_t k = 0; k < album.size(); ++k) {
    FileJob job = jobs[album[k]];
    // Each file gets a copy of its settings to carry the decision, as the gain is common to the
    // album but the unscaled loudness and peak are the file's own.
    auto own = std::make_shared<RenderSettings>(settingsFor(job, settings));
    auto decided = std::make_shared<NormalizeRequest::Decided>();
    decided->gain = gain.decision;
    decided->album = gain.album;
    decided->unscaledLufs = measured[k].integratedLufs;
    decided->unscaledTruePeakDbtp = measured[k].truePeakDbtp;
    own->normalize.decided = decided;
    job.settings = own;
    second.push_back(std::move(job));
  }
  // The plug-in was described in the first round, so no description is asked for here. With no
  // file left in the album this returns at once.
  std::vector<FileResult> scaled =
      renderEachIsolated(second, settings, workers, limits, quiet, nullptr);
  // The second round's result replaces the first even where it is a failure, since it tells
  // whether OUT was written.
  for (size_t k = 0; k < scaled.size(); ++k) results[album[k]] = std::move(scaled[k]);
  for (size_t i = 0; i < results.size(); ++i) {
    // Told after both rounds, in the order of the jobs, so the listener hears of each file once.
    listener.ended(i, results[i]);
    listener.finished(results[i]);
  }
  return results;
}

}  // namespace

std::vector<FileResult> renderIsolated(const std::vector<FileJob>& jobs,
                                       const RenderSettings& settings, int workers,
                                       const IsolationLimits& limits, BatchListener& listener,
                                       std::optional<report::Json>* plugin) {
  // The batch's settings decide this, not a job's own. Where the gain is already decided there is
  // nothing to measure first, and one round is enough.
  if (settings.normalize.album != NormalizeRequest::Album::Off && !settings.normalize.decided)
    return renderAlbumIsolated(jobs, settings, workers, limits, listener, plugin);
  return renderEachIsolated(jobs, settings, workers, limits, listener, plugin);
}

}  // namespace tarnwick::render
