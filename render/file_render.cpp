/*
 * Renders one audio file through a plug-in instance of its own, in stages that depend on their
 * order: setUp, render, then finish, with applyGain before finish for a file whose album gain is
 * still awaited. setUp opens the input, checks the outputs and readies plug-in, writer and
 * observers in a Setup that the later stages share. render pulls blocks from the reader through
 * the plug-in to the writer, or to a temporary file of doubles when normalising, which is scaled
 * into the output afterwards. finish puts completed outputs in place and releases everything. A
 * fault of the file ends in result_, while a RenderError thrown in setUp reaches the caller.
 */
#include "render/file_render.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/identity.h"
#include "dsp/processor.h"
#include "host/formats.h"
#include "host/ours.h"
#include "platform/decimal_text.h"
#include "platform/utf8_paths.h"
#include "render/levels.h"
#include "render/loudness_observer.h"

namespace tarnwick::render {

using files::AudioReader;
using files::AudioWriter;
using files::OutputFile;
using Clock = std::chrono::steady_clock;

namespace {

// A fault of this file alone, on its way into the result.
struct FileFailure : std::runtime_error {
  FileFailure(const std::string& what, bool usage = false)
      : std::runtime_error(what), usage(usage) {}
  // Says that the request is at fault rather than the file; setUp passes it on to the result's
  // usageError.
  bool usage;
};

// A parameter change at a frame of the file, from --automate.
struct TimedChange {
  // Counted from the start of the input; renderFrames turns it into an offset within a block.
  int64_t frame;
  host::ParameterSetting setting;
};

// --automate NAME=VALUE@TIME, checked against the plug-in's parameters, in
// order of frame (changes at one frame in the order given).
std::vector<TimedChange> parseAutomation(host::Plugin& p, const std::vector<std::string>& texts,
                                         int sampleRate) {
  std::vector<TimedChange> changes;
  if (texts.empty()) return changes;
  const std::vector<std::string> names = host::settingNames(p);
  const std::vector<std::string> symbols = host::settingSymbols(p);
  for (const std::string& text : texts) {
    // The last @ splits the text, so an @ in the name stays there: "a@b=1@2s" gives the setting
    // "a@b=1" and the time "2s".
    const size_t at = text.rfind('@');
    if (at == std::string::npos)
      throw RenderError("--automate " + text + ": give the time after an @, as NAME=VALUE@TIME",
                        true);
    TimedChange change;
    std::string error;
    if (!host::parseSetting(names, text.substr(0, at), change.setting, error, symbols))
      throw RenderError("--automate " + text + ": " + error, true);
    std::string time = text.substr(at + 1);
    const bool seconds = !time.empty() && time.back() == 's';
    if (seconds) time.pop_back();
    // strtoll tells of an overflow through errno alone and never clears it, so an old value would
    // look like one.
    errno = 0;
    char* end = nullptr;
    const std::optional<double> secondsRead = platform::parsedDecimal(time);
    // Seconds that do not parse become NAN, which the check below refuses. In that branch end
    // stays null, which is why it is looked at for frame numbers alone.
    const double value =
        seconds ? secondsRead.value_or(NAN) : double(std::strtoll(time.c_str(), &end, 10));
    // An empty time needs its own test, since strtoll reads "" as 0 with nothing left over. The
    // comparison is written as !(value >= 0) so that NAN fails it too.
    if (time.empty() || (!seconds && (*end != '\0' || errno == ERANGE)) || !(value >= 0) ||
        value > 1e15)
      throw RenderError("--automate " + text + ": the time " + text.substr(at + 1) +
                            " is neither a frame number nor seconds such as 1.5s",
                        true);
    // Seconds go to the nearest frame: 1.5s at 48000 Hz is frame 72000. A bare 72000 is that frame
    // at any rate.
    change.frame = seconds ? static_cast<int64_t>(std::llround(value * sampleRate))
                           : static_cast<int64_t>(value);
    changes.push_back(change);
  }
  // renderFrames walks this list once with a single index, so a change out of order would reach
  // the plug-in late.
  std::stable_sort(changes.begin(), changes.end(),
                   [](const TimedChange& a, const TimedChange& b) { return a.frame < b.frame; });
  return changes;
}

// Our own effect cannot work at every rate (dsp::Processor::bandFiltersStable),
// and tells its host nothing of it: the tool says so.
std::string rateWarning(host::Plugin& plugin, int32_t sampleRate) {
  // An empty string means no warning: the filters are stable at this rate, or the plug-in is not
  // ours.
  if (dsp::Processor::bandFiltersStable(static_cast<float>(sampleRate))) return {};
  if (!host::isOurs(plugin)) return {};
  return "warning: at " + std::to_string(sampleRate) + " Hz " + core::kEffectName +
         "'s band filters are unstable, so its output is not the effect's (noise, or higher up "
         "only its dither)";
}

// The plug-in's channel buffers for one block, in the processing precision.
template <typename Sample>
struct Buffers {
  std::vector<std::vector<Sample>> in, out;
  // These point into the vectors above, which must therefore not be resized, nor the object
  // copied, once it is built. Each array has one entry more than there are channels.
  std::vector<Sample*> inPtr, outPtr;
  Buffers(int32_t inputs, int32_t outputs, int32_t frames)
      : in(static_cast<size_t>(inputs), std::vector<Sample>(static_cast<size_t>(frames))),
        out(static_cast<size_t>(outputs), std::vector<Sample>(static_cast<size_t>(frames))) {
    for (auto& c : in) inPtr.push_back(c.data());
    for (auto& c : out) outPtr.push_back(c.data());
    // Some plug-ins look at the arrays even with no channels.
    inPtr.push_back(nullptr);
    outPtr.push_back(nullptr);
  }
};

// A short read is the end of the file only when the file says nothing more:
// a read error, or fewer frames than a header that states the length
// announced, fails the render. A WAV file whose data chunk claims more than
// the file holds is taken to its end, with a warning. Returns why the file
// was not read whole, or "" when it was.
std::string whyNotReadWhole(const AudioReader& reader, const std::string& in, int64_t read,
                            std::vector<std::string>& messages) {
  // Negative when the header states no length; a short read then counts as the end unless the
  // reader reports an error.
  const int64_t announced = reader.announcedFrames();
  const std::string of = announced >= 0 ? " of " + std::to_string(announced) : "";
  std::string reason = reader.readError();
  if (reason.empty() && announced >= 0 && read < announced) {
    // With 1000 frames announced and 900 read, this gives the warning "900 of 1000 frames" if the
    // reader knows the header overstates and itself counts 900; otherwise the file fails as ending
    // early.
    if (reader.headerOverstatesLength() && read == reader.frames()) {
      messages.push_back("warning: " + in + " is shorter than its header says: " +
                         std::to_string(read) + of + " frames");
      return {};
    }
    reason = "the file ends early";
  }
  if (reason.empty()) return {};
  return "cannot read " + in + ": " + reason + " after " + std::to_string(read) + of + " frames";
}

}  // namespace

// A caller's openInstance takes the place of loading pluginPath. Either way null means failure,
// with the reason in error.
std::unique_ptr<host::Plugin> makeInstance(const RenderSettings& settings, std::string& error) {
  if (settings.openInstance) return settings.openInstance(error);
  return host::openPlugin(settings.pluginPath, error);
}

// The parsed values are dropped and none is set on the plug-in: what counts is whether parsing
// throws, so bad settings can be refused before any file is set up.
void checkSettings(host::Plugin& p, const RenderSettings& settings) {
  std::vector<host::ParameterSetting> parsed;
  std::string error;
  if (!host::parseSettings(p, settings.settings, parsed, error)) throw RenderError(error, true);
  // The rate only turns seconds into frames, which are not looked at here.
  parseAutomation(p, settings.automation, 48000);
}

// What lives from set-up to the end of a file's render.
struct FileRender::Setup {
  // Not owned: setUp keeps the address, so the settings must outlive every stage up to finish.
  const RenderSettings* settings = nullptr;
  std::unique_ptr<AudioReader> reader;
  std::unique_ptr<OutputFile> out, preset;
  std::unique_ptr<host::Plugin> plugin;
  std::vector<TimedChange> automation;
  std::unique_ptr<AudioWriter> writer;
  std::vector<std::unique_ptr<BlockObserver>> observers;
  Clock::time_point started;
  // Set by completeOutput once the writer has closed without error; without it finish commits
  // nothing.
  bool rendered = false;
  // When normalising: the plug-in's output, as the doubles OUT would be
  // written from, in a temporary file beside OUT, and its meter.
  std::unique_ptr<OutputFile> unscaled;
  // While this is open, renderFrames sends its output here instead of to the writer. An album's
  // file closes it during the wait and writeScaled opens it again.
  std::FILE* unscaledStream = nullptr;
  std::optional<analysis::LoudnessMeter> unscaledMeter;
  // Also set when a meter exists but the build measures no loudness. Any text here makes
  // writeScaled leave the gain out.
  std::string unmeasured;  // why there is no meter
  UnscaledFigures unscaledFigures;
  bool awaitingGain = false;
  int outChannels = 2;
  // Runs before the members are destroyed, so the stream is closed before unscaled removes its
  // file; Windows normally refuses to delete an open one.
  ~Setup() {
    if (unscaledStream) std::fclose(unscaledStream);
  }
};

FileRender::FileRender(FileJob job) : job_(std::move(job)) {
  result_.input = job_.input;
  // Filled in here so that a result names its output even when setUp fails early; setUp later
  // replaces it with the name the OutputFile gives.
  result_.output = job_.output == "-" ? "standard output" : job_.output;
}

FileRender::~FileRender() = default;

// The first fault is kept, so a later one during finish cannot hide the cause.
void FileRender::fail(const std::string& error, bool usage) {
  if (!result_.error.empty()) return;
  result_.error = error;
  result_.usageError = usage;
}

// Returns false for a fault of this file, with the set-up kept, so finish must still be called to
// release it. A RenderError leaves with setup_ unset, and the local Setup then cleans up after
// itself.
bool FileRender::setUp(const RenderSettings& settings) {
  auto s = std::make_unique<Setup>();
  s->settings = &settings;
  try {
    std::string error;
    s->reader = files::openAudio(job_.input, error);
    if (!s->reader) throw FileFailure("cannot read " + job_.input + ": " + error);
    AudioReader& reader = *s->reader;
    if (reader.channels() > 2)
      throw FileFailure(job_.input + " has " + std::to_string(reader.channels()) +
                        " channels; render takes mono and stereo files only");
    result_.sampleRate = reader.sampleRate();
    // Every output is looked at before anything is rendered.
    try {
      s->out = std::make_unique<OutputFile>(job_.output);
      if (!job_.savePreset.empty()) s->preset = std::make_unique<OutputFile>(job_.savePreset);
    } catch (const files::FileError& e) {
      // A protected file was named by the user, so it counts as a usage error; other faults of an
      // output do not.
      throw FileFailure(e.what(), dynamic_cast<const files::ProtectedFileError*>(&e) != nullptr);
    }
    OutputFile& out = *s->out;
    // A batch names a folder, not a FIFO or a device that waits for a reader
    // (planBatch refuses them; this is for one made since).
    if (job_.intoFolder && out.direct())
      throw FileFailure("the output " + job_.output + " is " + out.kind() +
                            "; a batch writes files into its folder",
                        true);
    result_.output = out.name();
    if (!files::outputFormatFor(reader.format(), job_.output, settings.outputFormat,
                                out.direct() ? out.kind() : "", result_.outputFormat, error))
      throw FileFailure(error, true);

    // Opened after the input and outputs have been looked at, so a file refused for those costs no
    // loading of the plug-in.
    s->plugin = makeInstance(settings, error);
    // Faults of the plug-in or the settings are RenderErrors, as every other file would meet them
    // too; renderBatch then sets up no more files.
    if (!s->plugin) throw RenderError(error, false);
    host::Plugin& p = *s->plugin;
    if ((!settings.preset.empty() || !job_.savePreset.empty()) && !p.keepsPresets(error))
      throw RenderError(settings.pluginPath + ": " + error, false);
    if (p.outputCount() < 1)
      throw RenderError(settings.pluginPath + ": the plug-in has no outputs", false);
    if (settings.doublePrecision && !p.offersDoublePrecision())
      throw RenderError(
          settings.pluginPath + ": the plug-in has no 64-bit processing; use --precision 32",
          false);
    std::vector<host::ParameterSetting> parsed;
    if (!host::parseSettings(p, settings.settings, parsed, error)) throw RenderError(error, true);
    s->automation = parseAutomation(p, settings.automation, reader.sampleRate());

    // The sample rate is the file's own, so a refusal here fails this file and lets the others go
    // on.
    if (!p.prepare(reader.sampleRate(), settings.block, settings.doublePrecision, true, error))
      throw FileFailure(settings.pluginPath + ": " + error);
    if (const std::string warning = rateWarning(p, reader.sampleRate()); !warning.empty())
      result_.messages.push_back(warning);
    if (!settings.preset.empty()) {
      std::string note;
      std::vector<std::string> warnings;
      if (!p.loadPreset(settings.preset, error, note, warnings)) throw RenderError(error, false);
      for (const std::string& w : warnings) result_.messages.push_back("warning: " + w);
      if (!note.empty()) result_.messages.push_back("note: " + note);
    }
    // Set after the preset is loaded, so that the settings given win over the preset's values.
    for (const host::ParameterSetting& setting : parsed)
      p.setParameter(setting.index, setting.value);
    if (settings.inspectInstance) settings.inspectInstance(p);

    const int outChannels = settings.mono ? 1 : 2;
    try {
      // The temporary files are made this late so that a refusal above leaves none behind.
      out.open();
      if (s->preset) s->preset->open();
    } catch (const files::FileError& e) {
      throw FileFailure(e.what());
    }
    // A header written first knows a tail's length only when it was asked for.
    int64_t outFrames = reader.frames();
    // -1 says the length is unknown, as with an Auto tail. Otherwise 48000 frames of input with a
    // tail limit of 24000 announce 72000.
    if (settings.tail.mode == TailRequest::Auto)
      outFrames = -1;
    else if (outFrames >= 0)
      outFrames += tailLimit(settings.tail, {}, reader.sampleRate()).frames;
    // A direct output is written in place through its stream, so its header cannot wait for the
    // end. Any other is written to a temporary path until finish commits it.
    s->writer = out.direct()
                    ? files::createAudioStream(out.stream(), result_.outputFormat,
                                               reader.sampleRate(), outChannels, outFrames, error)
                    : files::createAudio(out.temporaryPath(), result_.outputFormat,
                                         reader.sampleRate(), outChannels, error);
    if (!s->writer) throw FileFailure("cannot write " + out.name() + ": " + error);
    s->outChannels = outChannels;
    if (settings.normalize.active()) {
      if (out.direct())
        throw FileFailure("--normalize-lufs measures the whole output before writing it; " +
                              out.name() + " is " + out.kind() + ", which cannot wait for that",
                          true);
      try {
        // Another temporary file beside OUT's, never put in place.
        s->unscaled = std::make_unique<OutputFile>(job_.output);
        s->unscaled->open();
      } catch (const files::FileError& e) {
        throw FileFailure(e.what());
      }
      // Opened for reading as well, since writeScaled reads the samples back through the same
      // stream unless an album closed it in between.
      s->unscaledStream = platform::openFile(s->unscaled->temporaryPath(), "w+b");
      if (!s->unscaledStream)
        throw FileFailure("cannot write the temporary file " + s->unscaled->temporaryPath() + ": " +
                          std::strerror(errno));
      try {
        // A format the meter refuses does not fail the file: it is rendered without gain, and the
        // reason goes into a note.
        s->unscaledMeter.emplace(outChannels, reader.sampleRate());
      } catch (const std::invalid_argument& e) {
        s->unmeasured = e.what();
      }
    }

    s->observers.push_back(std::make_unique<LevelMeter>());
    if (settings.measureLoudness)
      s->observers.push_back(
          std::make_unique<LoudnessObserver>(settings.targets, settings.meterOnSecondThread));
    else if (settings.noteUnmeasured)
      result_.messages.push_back("note: loudness and true peak not measured (--no-loudness)");
    for (const ObserverMaker& make : settings.observers) s->observers.push_back(make());
    for (auto& observer : s->observers)
      observer->begin(reader.sampleRate(), reader.channels(), outChannels);

    s->started = Clock::now();
    if (!p.start(error)) throw FileFailure(settings.pluginPath + ": " + error);
  } catch (const FileFailure& e) {
    fail(e.what(), e.usage);
  }
  // Kept after a failure too, because finish stops early when there is no set-up.
  setup_ = std::move(s);
  return result_.succeeded();
}

// The block loop, in the plug-in's precision; files, meters and the temporary file use doubles
// throughout. result_.frames is the position at the start of each block, so it must not move until
// the block's changes are placed and its output is written.
template <typename Sample>
void FileRender::renderFrames(std::atomic<int64_t>& framesDone) {
  Setup& s = *setup_;
  host::Plugin& p = *s.plugin;
  AudioReader& reader = *s.reader;
  const RenderSettings& settings = *s.settings;
  const int fileChannels = reader.channels();
  const int outChannels = settings.mono ? 1 : 2;
  const int32_t inputs = p.inputCount(), outputs = p.outputCount();
  const int32_t block = settings.block;
  Buffers<Sample> buffers(inputs, outputs, block);
  std::vector<double> readBuffer(static_cast<size_t>(block) * static_cast<size_t>(fileChannels));
  std::vector<double> writeBuffer(static_cast<size_t>(block) * static_cast<size_t>(outChannels));
  Clock::duration processing{};
  size_t nextChange = 0;  // automation is in order of frame
  std::vector<host::ParameterChange> changes;
  // Room for every change falling in one block, so the list never grows while rendering.
  changes.reserve(s.automation.size());
  // After IN, the tail: silence in, for at most tailLeft frames, or with an
  // Auto tail until the output has been quiet long enough.
  const bool tailAsked = settings.tail.mode != TailRequest::None;
  std::optional<QuietWatch> quiet;
  // It watches the output from the first block on, so quiet at the end of the input already counts
  // towards the tail's end.
  if (settings.tail.mode == TailRequest::Auto) quiet.emplace(reader.sampleRate());
  bool inTail = false;
  int64_t tailLeft = 0;

  for (;;) {
    int64_t got = 0;
    if (!inTail) {
      got = reader.read(readBuffer.data(), block);
      if (got <= 0) {
        const std::string unread =
            whyNotReadWhole(reader, job_.input, result_.frames, result_.messages);
        if (!unread.empty()) throw FileFailure(unread);
        if (!tailAsked) break;
        inTail = true;
        const TailLimit limit = tailLimit(settings.tail, host::tailOf(p), reader.sampleRate());
        tailLeft = limit.frames;
        result_.tail = TailFigures{0, limit.end};
        // The output was quiet for long enough before the input ended, so the tail has no frames
        // at all.
        if (quiet && quiet->quietEnough()) {
          tailLeft = 0;
          result_.tail->end = TailEnd::Quiet;
        }
      }
    }
    if (inTail) {
      if (tailLeft <= 0) break;
      // A tail of 700 frames in blocks of 512 runs as 512 and then 188.
      got = std::min<int64_t>(block, tailLeft);
    }
    auto n = static_cast<size_t>(got);
    const auto stride = static_cast<size_t>(fileChannels);
    if (!inTail)
      for (auto& observer : s.observers) observer->input(readBuffer.data(), got);
    // A mono file feeds both channels; a one-input plug-in gets the mean.
    const size_t right = fileChannels > 1 ? 1 : 0;
    if (inTail) {
      // Afresh each call: a plug-in may have written into its inputs.
      for (auto& c : buffers.in) std::fill(c.begin(), c.end(), Sample(0));
    } else if (inputs == 1) {
      // For a mono file right is 0, so both terms are the same sample and the mean leaves it as it
      // is.
      for (size_t i = 0; i < n; ++i)
        buffers.in[0][i] =
            static_cast<Sample>((readBuffer[i * stride] + readBuffer[i * stride + right]) * 0.5);
    } else if (inputs >= 2) {
      for (size_t i = 0; i < n; ++i) {
        buffers.in[0][i] = static_cast<Sample>(readBuffer[i * stride]);
        buffers.in[1][i] = static_cast<Sample>(readBuffer[i * stride + right]);
      }
    }
    // Inputs past the second have nothing to carry. They are cleared for each block, as the
    // plug-in may have written into them.
    for (int32_t c = 2; c < inputs; ++c)
      std::fill(buffers.in[static_cast<size_t>(c)].begin(),
                buffers.in[static_cast<size_t>(c)].end(), Sample(0));
    changes.clear();
    // Takes the changes that fall before this block's end. With 1024 frames done and 512 in the
    // block, a change at frame 1100 goes in at offset 76, and one at 1536 waits for the next
    // block.
    for (;
         nextChange < s.automation.size() && s.automation[nextChange].frame < result_.frames + got;
         ++nextChange) {
      const TimedChange& c = s.automation[nextChange];
      changes.push_back(
          {c.setting.index, static_cast<int32_t>(c.frame - result_.frames), c.setting.value});
    }
    const auto started = Clock::now();
    p.process(buffers.inPtr.data(), buffers.outPtr.data(), static_cast<int32_t>(got), changes);
    processing += Clock::now() - started;
    std::string failure;
    // Asked before the output is used, so nothing of a failed block is written.
    if (p.processingFailed(failure)) throw FileFailure(settings.pluginPath + ": " + failure);
    // A plug-in with one output feeds both sides, and outputs past the second are ignored. The
    // first is there because setUp refuses a plug-in without outputs.
    for (size_t i = 0; i < n; ++i) {
      const double left = buffers.out[0][i];
      const double right = outputs > 1 ? double(buffers.out[1][i]) : left;
      if (settings.mono) {
        writeBuffer[i] = (left + right) * 0.5;
      } else {
        writeBuffer[2 * i] = left;
        writeBuffer[2 * i + 1] = right;
      }
    }
    if (quiet) {
      const int64_t quietAt = quiet->see(writeBuffer.data(), outChannels, got);
      if (inTail && quietAt >= 0) {
        // OUT ends where the output has been quiet for long enough.
        got = quietAt;
        n = static_cast<size_t>(got);
        // Ends the loop: if 200 frames of this block are kept, the subtraction below leaves -200,
        // which the check at the top takes as finished.
        tailLeft = 0;
        result_.tail->end = TailEnd::Quiet;
      }
    }
    if (s.unscaledStream) {
      // Measured now, scaled and written to OUT once the whole is measured.
      if (s.unscaledMeter) s.unscaledMeter->add(writeBuffer.data(), got);
      const size_t samples = static_cast<size_t>(got) * static_cast<size_t>(outChannels);
      // Raw interleaved doubles, so normalising loses no precision before the gain. The observers
      // wait for writeScaled, to see the samples as the output gets them.
      if (std::fwrite(writeBuffer.data(), sizeof(double), samples, s.unscaledStream) != samples)
        throw FileFailure("cannot write the temporary file " + s.unscaled->temporaryPath() + ": " +
                          std::strerror(errno));
    } else {
      for (auto& observer : s.observers) observer->output(writeBuffer.data(), got);
    }
    if (!s.unscaledStream && !s.writer->write(writeBuffer.data(), got)) {
      std::string error;
      // Closed for its error text, which may say more than the failed write; without one the
      // message is just "write failed".
      s.writer->close(error);
      throw FileFailure("cannot write " + result_.output + ": " +
                        (error.empty() ? "write failed" : error));
    }
    result_.frames += got;
    if (inTail) {
      result_.tail->frames += got;
      tailLeft -= got;
    } else {
      // The progress is of IN's frames, which it knows the number of.
      framesDone += got;
    }
  }
  result_.processingSeconds = std::chrono::duration<double>(processing).count();
}

void FileRender::render(std::atomic<int64_t>& framesDone) {
  if (!setup_ || !result_.succeeded()) return;
  Setup& s = *setup_;
  try {
    if (s.settings->doublePrecision)
      renderFrames<double>(framesDone);
    else
      renderFrames<float>(framesDone);
    const bool withTail = result_.tail && result_.tail->frames > 0;
    // Frames count from 0, so in an output of 1000 frames a change at frame 1000 was never
    // applied.
    for (const TimedChange& c : s.automation)
      if (c.frame >= result_.frames)
        result_.messages.push_back("warning: --automate at frame " + std::to_string(c.frame) +
                                   " is past the end of " + job_.input +
                                   (withTail ? " and its tail" : "") + " (" +
                                   std::to_string(result_.frames) + " frames)");
    if (s.unscaledStream) {
      measureUnscaled();
      // The album's gain was settled by an earlier render of this file, so it fits only if this
      // one measures exactly the same.
      if (const auto& decided = s.settings->normalize.decided) {
        const Normalization& n = *result_.normalization;
        // Compares bits rather than values, so a NaN matches an identical NaN, which == would
        // deny.
        const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        if (n.unscaledLufs.has_value() != decided->unscaledLufs.has_value() ||
            (n.unscaledLufs && !same(*n.unscaledLufs, *decided->unscaledLufs)) ||
            !same(n.unscaledTruePeakDbtp, decided->unscaledTruePeakDbtp))
          throw FileFailure(s.settings->pluginPath + ": the plug-in's output of " + job_.input +
                            " differs between the album's two renders (the first for its "
                            "loudness), so the album's gain does not fit it; render the album "
                            "without --isolate");
        writeAlbumGain(decided->gain, decided->album);
        completeOutput();
        return;
      }
      if (s.settings->normalize.album != NormalizeRequest::Album::Off) {
        // Until the album's gain is known, this file holds no more than it
        // must: its temporary files, and OUT's open writer.
        s.awaitingGain = true;
        s.reader.reset();
        // Buffered samples may reach the disk only on closing, so a full disk can first show here.
        const bool closed = std::fclose(s.unscaledStream) == 0;
        s.unscaledStream = nullptr;
        if (!closed)
          throw FileFailure("cannot write the temporary file " + s.unscaled->temporaryPath() +
                            ": " + std::strerror(errno));
        return;
      }
      const Normalization& n = *result_.normalization;
      writeScaled(decideGain(n.unscaledLufs, n.unscaledTruePeakDbtp, s.settings->normalize));
    }
    completeOutput();
  } catch (const FileFailure& e) {
    fail(e.what());
  } catch (const std::exception& e) {
    // Nothing may escape, since renderBatch calls this on a worker thread, where an uncaught
    // exception ends the process.
    fail(e.what());
  }
}

void FileRender::completeOutput() {
  Setup& s = *setup_;
  std::string error;
  if (!s.writer->close(error)) throw FileFailure("cannot write " + result_.output + ": " + error);
  result_.seconds = std::chrono::duration<double>(Clock::now() - s.started).count();
  // The observers add their figures to the result after the writer has closed, so a failed close
  // leaves them out.
  for (auto& observer : s.observers) observer->end(result_);
  s.rendered = true;
}

void FileRender::measureUnscaled() {
  Setup& s = *setup_;
  Normalization n;
  // Read without a check, so a target must be set whenever setUp made the temporary file.
  n.targetLufs = *s.settings->normalize.targetLufs;
  n.ceilingDbtp = s.settings->normalize.ceilingDbtp;
  if (s.unscaledMeter) {
    const analysis::LoudnessFigures f = s.unscaledMeter->figures();
    s.unscaledFigures.integratedLufs = f.integratedLufs;
    s.unscaledFigures.truePeakDbtp = f.truePeakDbtp;
    // Only a file long enough to gate brings blocks to an album.
    if (f.integratedLufs) s.unscaledFigures.blocks = s.unscaledMeter->blocks();
    if (!f.loudnessMeasured) s.unmeasured = "this build measures no loudness";
  }
  n.unscaledLufs = s.unscaledFigures.integratedLufs;
  n.unscaledTruePeakDbtp = s.unscaledFigures.truePeakDbtp;
  if (s.settings->normalize.album != NormalizeRequest::Album::Off && s.unscaledFigures.blocks)
    n.unscaledBlocks = s.unscaledFigures.blocks->entries();
  result_.normalization = n;
}

// OUT from the plug-in's output kept in the temporary file: each sample
// times one gain, before OUT's writer converts it to OUT's sample format.
void FileRender::writeScaled(const GainDecision& gain) {
  Setup& s = *setup_;
  Normalization& n = *result_.normalization;
  n.gain = gain;
  if (!s.unmeasured.empty()) {
    n.gain = GainDecision{};
    n.gain.note = "loudness not measured (" + s.unmeasured + "), written without gain";
  }
  // Decibels to a factor on the samples: -6 dB gives about 0.501, and +6 dB about 1.995.
  const double factor = n.gain.applied ? std::pow(10.0, n.gain.gainDb / 20.0) : 1.0;
  const std::string& temporary = s.unscaled->temporaryPath();
  if (!s.unscaledStream) s.unscaledStream = platform::openFile(temporary, "rb");
  // A stream last written to must be flushed and moved back to the start before it can be read.
  if (!s.unscaledStream || std::fflush(s.unscaledStream) != 0 ||
      std::fseek(s.unscaledStream, 0, SEEK_SET) != 0)
    throw FileFailure("cannot read the temporary file " + temporary + ": " + std::strerror(errno));
  constexpr size_t kFrames = 8192;
  const auto channels = static_cast<size_t>(s.outChannels);
  std::vector<double> buffer(kFrames * channels);
  int64_t frames = 0;
  double peak = 0.0;
  for (;;) {
    const size_t got = std::fread(buffer.data(), sizeof(double), buffer.size(), s.unscaledStream);
    // fread counts samples, not frames, so a remainder means a frame was cut in two. A short read
    // without a stream error is simply the end.
    if (got % channels != 0 || (got < buffer.size() && std::ferror(s.unscaledStream)))
      throw FileFailure("cannot read the temporary file " + temporary + ": " +
                        std::strerror(errno));
    if (got == 0) break;
    if (factor != 1.0)
      for (size_t i = 0; i < got; ++i) {
        buffer[i] *= factor;
        // Followed only when a gain is applied, so an unscaled output brings no clipping warning.
        // A peak of 1.12 is reported as +0.98 dBFS.
        peak = std::max(peak, std::fabs(buffer[i]));
      }
    const auto n = static_cast<int64_t>(got / channels);
    for (auto& observer : s.observers) observer->output(buffer.data(), n);
    if (!s.writer->write(buffer.data(), n)) {
      std::string error;
      s.writer->close(error);
      throw FileFailure("cannot write " + result_.output + ": " +
                        (error.empty() ? "write failed" : error));
    }
    frames += n;
    if (got < buffer.size()) break;
  }
  // The temporary file must give back exactly the frames rendered; otherwise the output would be
  // short without any sign of it.
  if (frames != result_.frames)
    throw FileFailure("cannot read the temporary file " + temporary + ": it ends after " +
                      std::to_string(frames) + " of " + std::to_string(result_.frames) + " frames");
  std::fclose(s.unscaledStream);
  s.unscaledStream = nullptr;
  // Removed as soon as it has been read, rather than at finish, to free its disk space.
  s.unscaled.reset();
  if (!n.gain.applied) result_.messages.push_back("note: " + job_.output + ": " + n.gain.note);
  // Only a ceiling above 0 dBTP lets the gain take a sample over full scale.
  if (peak > 1.0)
    result_.messages.push_back("warning: " + job_.output + ": the gain puts the sample peak at +" +
                               platform::fixedText(20.0 * std::log10(peak), 2) +
                               " dBFS, over full scale, where integer PCM clips; a "
                               "--max-true-peak of 0 or under keeps every sample within it");
}

bool FileRender::awaitingGain() const { return setup_ && setup_->awaitingGain; }

// Needs a set-up to exist, and the reference is good until finish; renderBatch holds pointers to
// these while it works out the album's gain.
const UnscaledFigures& FileRender::unscaledFigures() const { return setup_->unscaledFigures; }

// Lets an album's file give up its instance while it waits, so that instances do not pile up.
// finish then finds no plug-in to stop.
void FileRender::releaseInstance() {
  if (!setup_ || !setup_->plugin) return;
  setup_->plugin->stop();
  setup_->plugin.reset();
}

void FileRender::writeAlbumGain(const GainDecision& gain, const Normalization& album) {
  Normalization& n = *result_.normalization;
  n.albumMode = album.albumMode;
  n.albumLufs = album.albumLufs;
  n.albumFiles = album.albumFiles;
  writeScaled(gain);
  // Tested after writeScaled, which may have dropped the gain. A file at -20 LUFS given +3 dB is
  // expected at -17; without a finite loudness there is nothing to expect.
  if (n.gain.applied && n.unscaledLufs && std::isfinite(*n.unscaledLufs))
    n.gain.expectedLufs = *n.unscaledLufs + n.gain.gainDb;
  else
    n.gain.expectedLufs.reset();
}

void FileRender::applyGain(const GainDecision& gain, const Normalization& album) {
  if (!awaitingGain() || !result_.succeeded()) return;
  Setup& s = *setup_;
  // Cleared first, because finish commits nothing while it is set.
  s.awaitingGain = false;
  try {
    writeAlbumGain(gain, album);
    completeOutput();
  } catch (const FileFailure& e) {
    fail(e.what());
  } catch (const std::exception& e) {
    fail(e.what());
  }
}

// For failed files as well as good ones, and a second call does nothing.
void FileRender::finish() {
  if (!setup_) return;
  Setup& s = *setup_;
  try {
    if (s.rendered && !s.awaitingGain) {
      if (s.plugin) s.plugin->stop();
      if (s.preset) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!s.plugin->presetBytes(bytes, error))
          throw FileFailure(s.settings->pluginPath + ": " + error);
        // Written before either commit, so a preset that cannot be written keeps the audio from
        // being put in place too.
        s.preset->write(bytes);
      }
      s.out->commit();
      if (s.preset) s.preset->commit();
    }
  } catch (const FileFailure& e) {
    fail(e.what());
  } catch (const files::FileError& e) {
    fail(e.what());
  }
  // The instance goes first, then the files: what was not committed is removed.
  s.writer.reset();
  s.plugin.reset();
  setup_.reset();
}

// Used for the progress total, so failures are not reported: an unreadable file gives -1 and a
// rate of 0, and fails with its reason when it is set up.
int64_t announcedLength(const std::string& path, int32_t& sampleRate) {
  sampleRate = 0;
#ifndef _WIN32
  struct stat info;
  // Opening a FIFO could wait for its writer or use up data the render needs, so anything but a
  // regular file counts as unknown.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
#endif
  std::string error;
  std::unique_ptr<AudioReader> reader = files::openAudio(path, error);
  if (!reader) return -1;
  sampleRate = reader->sampleRate();
  return reader->frames();
}

}  // namespace tarnwick::render
