// tarnwick render: an audio file through the plug-in into another file.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/fxp.h"
#include "tools/audio_file.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/output_file.h"
#include "tools/parameter_lookup.h"
#include "tools/progress.h"

namespace tarnwick::tools {

const char* const kRenderHelp =
    "Usage: tarnwick render IN OUT [options]\n"
    "\n"
    "Processes the audio file IN through a VST 2.4 plug-in and writes the result to\n"
    "OUT, at IN's sample rate, which the plug-in is given before processing. OUT's\n"
    "format follows its extension (IN's format if it has none), keeping IN's sample\n"
    "format where OUT's format can hold it. A mono IN is processed as two identical\n"
    "channels and written as stereo unless --mono is given; files with more than two\n"
    "channels are refused. OUT is written to a temporary file beside it and renamed\n"
    "into place only when the render succeeds; IN is never written.\n"
    "\n"
#ifdef _WIN32
    "This build reads and writes WAV files only (16, 24 and 32-bit PCM, 32 and\n"
    "64-bit float), with its own WAV code; the Linux build reads and writes every\n"
    "format libsndfile knows (WAV, AIFF, FLAC, Ogg and more).\n"
#else
    "Files are read and written with libsndfile: WAV, AIFF, FLAC, Ogg and more.\n"
#endif
    "\n"
    "Options:\n"
    "  --plugin PATH          the plug-in module (default: the Tarnwick build beside\n"
    "                         this tool)\n"
    "  --set NAME=VALUE ...   set a parameter before processing; NAME is the name in\n"
    "                         any letter case, a prefix that fits one parameter only,\n"
    "                         or the index; VALUE goes from 0 to 1. Repeatable, and\n"
    "                         one --set may be followed by several settings\n"
    "  --preset FILE.fxp      load a program preset first (--set then applies on top)\n"
    "  --save-preset FILE.fxp save the plug-in's program after a successful render\n"
    "  --block N              frames per processing call, 1 to 65536 (default 512)\n"
    "  --precision 32|64      32-bit or 64-bit float processing (default 32)\n"
    "  --mono                 write one channel, the mean of the plug-in's two\n"
    "  --quiet                no progress bar and no summary line\n"
    "  -h, --help             show this help\n"
    "\n"
    "The summary line gives each channel's peak and RMS level of the input and the\n"
    "output, and the realtime factor (seconds of audio per second of rendering).\n";

namespace {

constexpr int32_t kMaxBlock = 65536;

struct RenderOptions {
  std::string in, out;
  std::string pluginPath;
  std::vector<std::string> settings;
  std::string preset, savePreset;
  int32_t block = 512;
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

// Applies a preset file to the instance, or throws a Failure saying why not.
void applyPreset(host::PluginInstance& p, const std::string& path) {
  host::fxp::Program program;
  std::string error;
  if (!host::fxp::read(readFileWhole(path), program, error) ||
      !host::fxp::checkPlugin(program, p.effect()->uniqueID, error))
    throw Failure("preset " + path + ": " + error);
  if (program.opaque) {
    if (!p.hasFlag(vst::effFlagsProgramChunks))
      throw Failure("preset " + path +
                    ": it holds a state block, but this plug-in takes its programs as parameters");
    p.setChunk(program.chunk.data(), program.chunk.size(), true);
  } else {
    if (program.numParams != p.numParams())
      throw Failure("preset " + path + ": it holds " + std::to_string(program.numParams) +
                    " parameter values, the plug-in has " + std::to_string(p.numParams()));
    for (int32_t i = 0; i < program.numParams; ++i)
      p.setParameter(i, program.params[static_cast<size_t>(i)]);
  }
  p.setProgramName(program.name);
  if (program.pluginVersion != p.effect()->version)
    std::fprintf(stderr, "tarnwick render: note: preset %s was saved by version %d of the plug-in, "
                         "this is version %d\n",
                 path.c_str(), program.pluginVersion, p.effect()->version);
}

std::vector<uint8_t> presetOf(host::PluginInstance& p) {
  host::fxp::Program program;
  program.pluginId = p.effect()->uniqueID;
  program.pluginVersion = p.effect()->version;
  program.numParams = p.numParams();
  program.name = p.programName().text;
  program.opaque = p.hasFlag(vst::effFlagsProgramChunks);
  if (program.opaque) {
    std::string problem;
    program.chunk = p.getChunk(true, &problem);
    if (program.chunk.empty()) throw Failure("cannot save the preset: " + problem);
  } else {
    program.params = p.parameterValues();
  }
  return host::fxp::write(program);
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

template <typename Sample>
RenderResult renderFrames(host::PluginInstance& p, AudioReader& reader, AudioWriter& writer,
                          const RenderOptions& options, ProgressBar& progress) {
  using Clock = std::chrono::steady_clock;
  const int fileChannels = reader.channels();
  const int outChannels = options.mono ? 1 : 2;
  const int32_t inputs = p.numInputs(), outputs = p.numOutputs();
  const int32_t block = options.block;
  Buffers<Sample> buffers(inputs, outputs, block);
  std::vector<double> readBuffer(static_cast<size_t>(block) * static_cast<size_t>(fileChannels));
  std::vector<double> writeBuffer(static_cast<size_t>(block) * static_cast<size_t>(outChannels));
  RenderResult result;
  result.inLevels.resize(static_cast<size_t>(fileChannels));
  result.outLevels.resize(static_cast<size_t>(outChannels));
  Clock::duration processing{};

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
    const auto started = Clock::now();
    if constexpr (sizeof(Sample) == sizeof(float))
      p.process(buffers.inPtr.data(), buffers.outPtr.data(), static_cast<int32_t>(got));
    else
      p.processDouble(buffers.inPtr.data(), buffers.outPtr.data(), static_cast<int32_t>(got));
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
      throw Failure("cannot write " + options.out + ": " + (error.empty() ? "write failed" : error));
    }
    result.frames += got;
    progress.update(result.frames);
  }
  result.processingSeconds = std::chrono::duration<double>(processing).count();
  return result;
}

RenderOptions parseOptions(const std::vector<std::string>& args, bool& help) {
  RenderOptions o;
  o.pluginPath = defaultPluginPath();
  ArgumentCursor cursor(args);
  std::vector<std::string> positional;
  help = false;
  while (!cursor.done()) {
    std::string value;
    if (cursor.flag("-h") || cursor.flag("--help")) {
      help = true;
      return o;
    } else if (cursor.option("--plugin", value)) {
      o.pluginPath = value;
    } else if (cursor.option("--set", value)) {
      o.settings.push_back(value);
      // Further NAME=VALUE words after one --set belong to it.
      while (cursor.nextPlainValue() && cursor.peek().find('=') != std::string::npos)
        o.settings.push_back(cursor.take());
    } else if (cursor.option("--preset", value)) {
      o.preset = value;
    } else if (cursor.option("--save-preset", value)) {
      o.savePreset = value;
    } else if (cursor.option("--block", value)) {
      o.block = static_cast<int32_t>(parseInteger("--block", value, 1, kMaxBlock));
    } else if (cursor.option("--precision", value)) {
      if (value != "32" && value != "64")
        throw UsageError("--precision takes 32 or 64, not '" + value + "'");
      o.doublePrecision = value == "64";
    } else if (cursor.flag("--mono")) {
      o.mono = true;
    } else if (cursor.flag("--quiet")) {
      o.quiet = true;
    } else if (cursor.atOption()) {
      throw UsageError("unknown option " + cursor.peek());
    } else {
      positional.push_back(cursor.take());
    }
  }
  if (positional.size() < 2) throw UsageError("render needs an input file and an output file");
  if (positional.size() > 2) throw UsageError("unexpected argument " + positional[2]);
  o.in = positional[0];
  o.out = positional[1];
  if (sameFile(o.in, o.out))
    throw UsageError("the output " + o.out + " is the input file; render never writes over its input");
  if (!o.savePreset.empty() && (sameFile(o.savePreset, o.in) || sameFile(o.savePreset, o.out)))
    throw UsageError("--save-preset " + o.savePreset + " names the input or the output file");
  return o;
}

}  // namespace

int renderCommand(const std::vector<std::string>& args) {
  using Clock = std::chrono::steady_clock;
  bool help = false;
  const RenderOptions options = parseOptions(args, help);
  if (help) {
    std::fputs(kRenderHelp, stdout);
    return kExitSuccess;
  }

  std::string error;
  std::unique_ptr<AudioReader> reader = openAudio(options.in, error);
  if (!reader) throw Failure("cannot read " + options.in + ": " + error);
  if (reader->channels() > 2)
    throw Failure(options.in + " has " + std::to_string(reader->channels()) +
                  " channels; render takes mono and stereo files only");
  AudioFormat outFormat;
  if (!outputFormatFor(reader->format(), options.out, outFormat, error)) throw UsageError(error);

  LoadedPlugin loaded = loadPlugin(options.pluginPath);
  host::PluginInstance& p = *loaded.instance;
  if (p.numOutputs() < 1) throw Failure(options.pluginPath + ": the plug-in has no outputs");
  if (options.doublePrecision && !p.canDoubleReplacing())
    throw Failure(options.pluginPath + ": the plug-in has no 64-bit processing; use --precision 32");

  p.open();
  // Names for --set, as the plug-in reports them.
  std::vector<std::string> names;
  for (int32_t i = 0; i < p.numParams(); ++i) names.push_back(p.parameterName(i).text);
  std::vector<ParameterSetting> settings;
  for (const std::string& s : options.settings) settings.push_back(parseSetting(names, s));

  p.context().processingLevel = vst::kVstProcessLevelOffline;
  p.setSampleRate(static_cast<float>(reader->sampleRate()));
  p.setBlockSize(options.block);
  p.setProcessPrecision(options.doublePrecision);
  if (!options.preset.empty()) applyPreset(p, options.preset);
  for (const ParameterSetting& s : settings) p.setParameter(s.index, s.value);

  TemporaryOutput temporary(options.out);
  const int outChannels = options.mono ? 1 : 2;
  std::unique_ptr<AudioWriter> writer =
      createAudio(temporary.path(), outFormat, reader->sampleRate(), outChannels, error);
  if (!writer) throw Failure("cannot write " + options.out + ": " + error);

  ProgressBar progress(reader->frames(), reader->sampleRate(),
                       !options.quiet && standardErrorIsTerminal());
  const auto started = Clock::now();
  p.resume();
  RenderResult result =
      options.doublePrecision ? renderFrames<double>(p, *reader, *writer, options, progress)
                              : renderFrames<float>(p, *reader, *writer, options, progress);
  p.suspend();
  if (!writer->close(error)) throw Failure("cannot write " + options.out + ": " + error);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  progress.finish();
  temporary.commit();
  if (!options.savePreset.empty()) writeFileWhole(options.savePreset, presetOf(p));

  if (!options.quiet) {
    const double audioSeconds = double(result.frames) / reader->sampleRate();
    auto factor = [&](double wall) {
      char text[32];
      if (wall > 0.0) std::snprintf(text, sizeof text, "%.1fx", audioSeconds / wall);
      else std::snprintf(text, sizeof text, "-");
      return std::string(text);
    };
    std::printf("%s: %.2f s at %d Hz, %s; in %s; out %s; %.3f s, %s realtime (processing alone %s)\n",
                options.out.c_str(), audioSeconds, reader->sampleRate(),
                describeFormat(outFormat).c_str(), levels(result.inLevels, result.frames).c_str(),
                levels(result.outLevels, result.frames).c_str(), seconds, factor(seconds).c_str(),
                factor(result.processingSeconds).c_str());
  }
  return kExitSuccess;
}

}  // namespace tarnwick::tools
