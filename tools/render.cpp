// tarnwick render: an audio file through the plug-in into another file.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "files/audio_file.h"
#include "files/output_file.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/progress.h"

namespace tarnwick::tools {

using files::AudioFormat;
using files::AudioReader;
using files::AudioWriter;
using files::OutputFile;

namespace {

constexpr const char* kRenderAbout =
    "Processes the audio file IN through the plug-in (VST 2.4, VST3, CLAP"
#if defined(TARNWICK_HOSTS_LV2)
    " or LV2"
#endif
    ")\n"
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
    "--automate changes reach a VST 2.4 plug-in between two calls split at their\n"
    "frame, a VST3 plug-in as queue points at their offsets inside a call, and a\n"
    "CLAP plug-in as parameter value events at their frames inside a call.\n"
#if defined(TARNWICK_HOSTS_LV2)
    "An LV2 plug-in's run is split at their frame (its control ports carry no\n"
    "timing); LV2 processing is 32-bit only, and an LV2 plug-in takes no presets.\n"
#else
    "This build hosts no LV2 plug-ins; the Linux build does.\n"
#endif
    "Presets are FXP program files for VST 2.4, VST3 and CLAP; a VST3 plug-in's\n"
    "holds its component's state, a CLAP plug-in's its state. A CLAP preset\n"
    "carries our own effect's VST 2.4 identifier, so that its presets move between\n"
    "the formats, and for any other plug-in the 32-bit FNV-1a hash of its CLAP ID.\n"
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
    "output, and the realtime factor (seconds of audio per second of rendering).";

constexpr int32_t kMaxBlock = 65536;

struct RenderOptions {
  std::vector<std::string> positional;
  std::string in, out;
  std::string pluginPath;
  std::vector<std::string> settings;
  std::vector<std::string> automation;
  std::string preset, savePreset;
  files::OutputRequest outputFormat;
  int32_t block = 512;
  std::string precision = "32";
  bool doublePrecision = false;
  bool mono = false;
  bool quiet = false;
};

struct Level {
  double peak = 0.0;
  double sumSquares = 0.0;
  bool notANumber = false;  // some sample was not a number
  void add(double v) {
    const double a = std::fabs(v);
    if (a > peak) peak = a;
    else if (v != v) notANumber = true;
    sumSquares += v * v;
  }
  double shownPeak() const { return notANumber ? NAN : peak; }
};

std::string decibels(double linear) {
  if (std::isnan(linear)) return "nan";
  if (linear <= 0.0) return "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", 20.0 * std::log10(linear));
  return text;
}

std::string levels(const std::vector<Level>& channels, int64_t frames) {
  std::string peak, rms;
  for (size_t c = 0; c < channels.size(); ++c) {
    const char* sep = c == 0 ? "" : "/";
    peak += sep + decibels(channels[c].shownPeak());
    rms += sep + decibels(frames > 0 ? std::sqrt(channels[c].sumSquares / double(frames)) : 0.0);
  }
  return "peak " + peak + " dBFS, RMS " + rms + " dBFS";
}

// The plug-in's channel buffers for one block, in the processing precision.
template <typename Sample>
struct Buffers {
  std::vector<std::vector<Sample>> in, out;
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

struct RenderResult {
  int64_t frames = 0;
  std::vector<Level> inLevels, outLevels;
  double processingSeconds = 0.0;
};

// A parameter change at a frame of the file, from --automate.
struct TimedChange {
  int64_t frame;
  host::ParameterSetting setting;
};

template <typename Sample>
RenderResult renderFrames(host::Plugin& p, AudioReader& reader, AudioWriter& writer,
                          const RenderOptions& options, const std::vector<TimedChange>& automation,
                          const std::string& outName, ProgressBar& progress) {
  using Clock = std::chrono::steady_clock;
  const int fileChannels = reader.channels();
  const int outChannels = options.mono ? 1 : 2;
  const int32_t inputs = p.inputCount(), outputs = p.outputCount();
  const int32_t block = options.block;
  Buffers<Sample> buffers(inputs, outputs, block);
  std::vector<double> readBuffer(static_cast<size_t>(block) * static_cast<size_t>(fileChannels));
  std::vector<double> writeBuffer(static_cast<size_t>(block) * static_cast<size_t>(outChannels));
  RenderResult result;
  result.inLevels.resize(static_cast<size_t>(fileChannels));
  result.outLevels.resize(static_cast<size_t>(outChannels));
  Clock::duration processing{};
  size_t nextChange = 0;  // automation is in order of frame
  std::vector<host::ParameterChange> changes;

  for (;;) {
    const int64_t got = reader.read(readBuffer.data(), block);
    if (got <= 0) break;
    const auto n = static_cast<size_t>(got);
    const auto stride = static_cast<size_t>(fileChannels);
    for (size_t c = 0; c < stride; ++c) {
      Level& level = result.inLevels[c];
      for (size_t i = c; i < n * stride; i += stride) level.add(readBuffer[i]);
    }
    // A mono file feeds both channels; a one-input plug-in gets the mean.
    const size_t right = fileChannels > 1 ? 1 : 0;
    if (inputs == 1) {
      for (size_t i = 0; i < n; ++i)
        buffers.in[0][i] =
            static_cast<Sample>((readBuffer[i * stride] + readBuffer[i * stride + right]) * 0.5);
    } else if (inputs >= 2) {
      for (size_t i = 0; i < n; ++i) {
        buffers.in[0][i] = static_cast<Sample>(readBuffer[i * stride]);
        buffers.in[1][i] = static_cast<Sample>(readBuffer[i * stride + right]);
      }
    }
    for (int32_t c = 2; c < inputs; ++c)
      std::fill(buffers.in[static_cast<size_t>(c)].begin(), buffers.in[static_cast<size_t>(c)].end(), Sample(0));
    changes.clear();
    for (; nextChange < automation.size() && automation[nextChange].frame < result.frames + got; ++nextChange) {
      const TimedChange& c = automation[nextChange];
      changes.push_back({c.setting.index, static_cast<int32_t>(c.frame - result.frames), c.setting.value});
    }
    const auto started = Clock::now();
    p.process(buffers.inPtr.data(), buffers.outPtr.data(), static_cast<int32_t>(got), changes);
    processing += Clock::now() - started;
    for (size_t i = 0; i < n; ++i) {
      const double left = buffers.out[0][i];
      const double right = outputs > 1 ? double(buffers.out[1][i]) : left;
      if (options.mono) {
        writeBuffer[i] = (left + right) * 0.5;
      } else {
        writeBuffer[2 * i] = left;
        writeBuffer[2 * i + 1] = right;
      }
    }
    const auto outStride = static_cast<size_t>(outChannels);
    for (size_t c = 0; c < outStride; ++c) {
      Level& level = result.outLevels[c];
      for (size_t i = c; i < n * outStride; i += outStride) level.add(writeBuffer[i]);
    }
    if (!writer.write(writeBuffer.data(), got)) {
      std::string error;
      writer.close(error);
      throw Failure("cannot write " + outName + ": " + (error.empty() ? "write failed" : error));
    }
    result.frames += got;
    progress.update(result.frames);
  }
  result.processingSeconds = std::chrono::duration<double>(processing).count();
  return result;
}

// What the parser cannot see: the two files, and that nothing is written over IN.
void checkFiles(RenderOptions& o) {
  if (o.positional.size() < 2) throw UsageError("render needs an input file and an output file");
  if (o.positional.size() > 2) throw UsageError("unexpected argument " + o.positional[2]);
  o.in = o.positional[0];
  o.out = o.positional[1];
  if (files::sameFile(o.in, o.out))
    throw UsageError("the output " + o.out + " is the input file; render never writes over its input");
  if (!o.savePreset.empty() && (files::sameFile(o.savePreset, o.in) || files::sameFile(o.savePreset, o.out)))
    throw UsageError("--save-preset " + o.savePreset + " names the input or the output file");
}

// A short read is the end of the file only when the file says nothing more:
// a read error, or fewer frames than a header that states the length
// announced, fails the render. A WAV file whose data chunk claims more than
// the file holds is taken to its end, with a warning.
void checkReadWhole(const AudioReader& reader, const std::string& in, int64_t read) {
  const int64_t announced = reader.announcedFrames();
  const std::string of = announced >= 0 ? " of " + std::to_string(announced) : "";
  std::string reason = reader.readError();
  if (reason.empty() && announced >= 0 && read < announced) {
    if (reader.headerOverstatesLength() && read == reader.frames()) {
      std::fprintf(stderr, "tarnwick render: warning: %s is shorter than its header says: %lld%s frames\n",
                   in.c_str(), static_cast<long long>(read), of.c_str());
      return;
    }
    reason = "the file ends early";
  }
  if (!reason.empty())
    throw Failure("cannot read " + in + ": " + reason + " after " + std::to_string(read) + of + " frames");
}

// --automate NAME=VALUE@TIME, checked against the plug-in's parameters, in
// order of frame (changes at one frame in the order given).
std::vector<TimedChange> parseAutomation(host::Plugin& p, const std::vector<std::string>& texts,
                                         int sampleRate) {
  std::vector<TimedChange> changes;
  if (texts.empty()) return changes;
  const std::vector<std::string> names = settingNames(p);
  const std::vector<std::string> symbols = settingSymbols(p);
  for (const std::string& text : texts) {
    const size_t at = text.rfind('@');
    if (at == std::string::npos)
      throw UsageError("--automate " + text + ": give the time after an @, as NAME=VALUE@TIME");
    TimedChange change;
    std::string error;
    if (!host::parseSetting(names, text.substr(0, at), change.setting, error, symbols))
      throw UsageError("--automate " + text + ": " + error);
    std::string time = text.substr(at + 1);
    const bool seconds = !time.empty() && time.back() == 's';
    if (seconds) time.pop_back();
    errno = 0;
    char* end = nullptr;
    const double value = seconds ? std::strtod(time.c_str(), &end) : double(std::strtoll(time.c_str(), &end, 10));
    if (time.empty() || *end != '\0' || errno == ERANGE || !(value >= 0) || value > 1e15)
      throw UsageError("--automate " + text + ": the time " + text.substr(at + 1) +
                       " is neither a frame number nor seconds such as 1.5s");
    change.frame = seconds ? static_cast<int64_t>(std::llround(value * sampleRate)) : static_cast<int64_t>(value);
    changes.push_back(change);
  }
  std::stable_sort(changes.begin(), changes.end(),
                   [](const TimedChange& a, const TimedChange& b) { return a.frame < b.frame; });
  return changes;
}

int runRender(RenderOptions& options) {
  using Clock = std::chrono::steady_clock;
  checkFiles(options);
  options.doublePrecision = options.precision == "64";

  std::string error;
  std::unique_ptr<AudioReader> reader = files::openAudio(options.in, error);
  if (!reader) throw Failure("cannot read " + options.in + ": " + error);
  if (reader->channels() > 2)
    throw Failure(options.in + " has " + std::to_string(reader->channels()) +
                  " channels; render takes mono and stereo files only");
  // Every output is looked at before anything is rendered.
  OutputFile out(options.out);
  std::unique_ptr<OutputFile> preset;
  if (!options.savePreset.empty()) preset = std::make_unique<OutputFile>(options.savePreset);
  AudioFormat outFormat;
  if (!files::outputFormatFor(reader->format(), options.out, options.outputFormat,
                              out.direct() ? out.kind() : "", outFormat, error))
    throw UsageError(error);

  std::unique_ptr<host::Plugin> plugin = loadPlugin(options.pluginPath);
  host::Plugin& p = *plugin;
  if ((!options.preset.empty() || !options.savePreset.empty()) && !p.keepsPresets(error))
    throw Failure(options.pluginPath + ": " + error);
  if (p.outputCount() < 1) throw Failure(options.pluginPath + ": the plug-in has no outputs");
  if (options.doublePrecision && !p.offersDoublePrecision())
    throw Failure(options.pluginPath + ": the plug-in has no 64-bit processing; use --precision 32");

  const std::vector<host::ParameterSetting> settings = parseSettings(p, options.settings);
  const std::vector<TimedChange> automation = parseAutomation(p, options.automation, reader->sampleRate());

  if (!p.prepare(reader->sampleRate(), options.block, options.doublePrecision, true, error))
    throw Failure(options.pluginPath + ": " + error);
  if (!options.preset.empty()) {
    std::string note;
    std::vector<std::string> warnings;
    if (!p.loadPreset(options.preset, error, note, warnings)) throw Failure(error);
    for (const std::string& w : warnings) std::fprintf(stderr, "tarnwick render: warning: %s\n", w.c_str());
    if (!note.empty()) std::fprintf(stderr, "tarnwick render: note: %s\n", note.c_str());
  }
  for (const host::ParameterSetting& s : settings) p.setParameter(s.index, s.value);

  out.open();
  if (preset) preset->open();
  const int outChannels = options.mono ? 1 : 2;
  std::unique_ptr<AudioWriter> writer =
      out.direct() ? files::createAudioStream(out.stream(), outFormat, reader->sampleRate(), outChannels,
                                              reader->frames(), error)
                   : files::createAudio(out.temporaryPath(), outFormat, reader->sampleRate(), outChannels,
                                        error);
  if (!writer) throw Failure("cannot write " + out.name() + ": " + error);

  ProgressBar progress(reader->frames(), reader->sampleRate(),
                       !options.quiet && standardErrorIsTerminal());
  const auto started = Clock::now();
  if (!p.start(error)) throw Failure(options.pluginPath + ": " + error);
  RenderResult result =
      options.doublePrecision
          ? renderFrames<double>(p, *reader, *writer, options, automation, out.name(), progress)
          : renderFrames<float>(p, *reader, *writer, options, automation, out.name(), progress);
  p.stop();
  checkReadWhole(*reader, options.in, result.frames);
  for (const TimedChange& c : automation)
    if (c.frame >= result.frames)
      std::fprintf(stderr, "tarnwick render: warning: --automate at frame %lld is past the end of %s (%lld frames)\n",
                   static_cast<long long>(c.frame), options.in.c_str(), static_cast<long long>(result.frames));
  if (!writer->close(error)) throw Failure("cannot write " + out.name() + ": " + error);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  progress.finish();
  if (preset) {
    std::vector<uint8_t> bytes;
    if (!p.presetBytes(bytes, error)) throw Failure(error);
    preset->write(bytes);
  }
  out.commit();
  if (preset) preset->commit();

  if (!options.quiet) {
    const double audioSeconds = double(result.frames) / reader->sampleRate();
    auto factor = [&](double wall) {
      char text[32];
      if (wall > 0.0) std::snprintf(text, sizeof text, "%.1fx", audioSeconds / wall);
      else std::snprintf(text, sizeof text, "-");
      return std::string(text);
    };
    // Standard output may carry the audio or the preset; the summary then goes
    // where the messages go.
    const bool toStandardOutput = options.out == "-" || options.savePreset == "-";
    std::fprintf(toStandardOutput ? stderr : stdout,
                "%s: %.2f s at %d Hz, %s; in %s; out %s; %.3f s, %s realtime (processing alone %s)\n",
                out.name().c_str(), audioSeconds, reader->sampleRate(),
                files::describeFormat(outFormat).c_str(), levels(result.inLevels, result.frames).c_str(),
                levels(result.outLevels, result.frames).c_str(), seconds, factor(seconds).c_str(),
                factor(result.processingSeconds).c_str());
  }
  return kExitSuccess;
}

}  // namespace

CommandRun defineRender(CLI::App& command) {
  auto options = std::make_shared<RenderOptions>();
  command.footer(kRenderAbout);
  command.add_option("files", options->positional)->group("");
  addPluginOption(command, options->pluginPath);
  addSettingsOption(command, options->settings, "Applied on top of --preset.");
  command
      .add_option("--automate", options->automation,
                  wrapped("change a parameter during the render: NAME as for --set, VALUE from 0 "
                          "to 1, TIME the frame it applies from, or seconds with an s (1.5s). "
                          "Repeatable; changes at one frame apply in the order given"))
      ->type_name("NAME=VALUE@TIME")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  command.add_option("--preset", options->preset, wrapped("load a program preset first"))
      ->type_name("FILE.fxp");
  command.add_option("--save-preset", options->savePreset,
                     wrapped("save the plug-in's program after a successful render"))
      ->type_name("FILE.fxp");
  command.add_option("--block", options->block, wrapped("frames per processing call, 1 to 65536 (default 512)"))
      ->type_name("N")
      ->check(wholeNumber(1, kMaxBlock));
  command.add_option("--precision", options->precision,
                     wrapped("32-bit or 64-bit float processing (default 32)"))
      ->type_name("32|64")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            return value == "32" || value == "64" ? "" : "takes 32 or 64, not '" + value + "'";
          },
          ""));
  command.add_option("--format", options->outputFormat.format,
                     wrapped("OUT's format by the name of its extension (wav, flac, aiff, ogg, ...), "
                             "whatever OUT's own extension says"))
      ->type_name("NAME");
  command.add_option("--bits", options->outputFormat.bits,
                     wrapped("OUT's sample format: 16 or 24 for integer PCM, 32 or 64 for float"))
      ->type_name("16|24|32|64");
  command.add_flag("--mono", options->mono, wrapped("write one channel, the mean of the plug-in's two"));
  command.add_flag("--quiet", options->quiet, wrapped("no progress bar and no summary line"));
  return [options] { return runRender(*options); };
}

}  // namespace tarnwick::tools
