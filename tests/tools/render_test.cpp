// tarnwick render as a user drives it: the output equals the processor core's,
// settings and presets agree, and every refusal leaves no file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <thread>

#include "dsp/processor.h"
#include "host/fxp.h"
#include "platform/utf8_paths.h"
#include "tests/tools/tool_runner.h"
#include "vst2/aeffect.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

// What the plug-in computes for this input, by the processor core itself. The
// tool makes one instance in a fresh process, and the plug-in draws its two
// noise states from the C library's rand() at creation; seeding with 1 puts
// rand() at the state it starts in, so the core draws the same two values.
// A parameter's new value from a frame of the file on, as --automate gives it.
struct Change {
  int64_t frame;
  int index;
  float value;
};

// With changes, each block is processed in pieces split at their frames.
Audio coreOutput(const Audio& in, dsp::ParameterValues params, int32_t block, bool doublePrecision,
                 const std::vector<Change>& changes = {}) {
  std::srand(1);
  dsp::Processor processor(&std::rand);
  const int64_t frames = in.frames();
  const auto& left = in.channels[0];
  const auto& right = in.channels.size() > 1 ? in.channels[1] : in.channels[0];
  Audio out;
  out.sampleRate = in.sampleRate;
  out.channels.assign(2, std::vector<double>(static_cast<size_t>(frames)));
  const float rate = static_cast<float>(in.sampleRate);
  std::vector<int64_t> pieceStarts;
  for (int64_t start = 0; start < frames; start += block) pieceStarts.push_back(start);
  for (const Change& c : changes) pieceStarts.push_back(c.frame);
  std::sort(pieceStarts.begin(), pieceStarts.end());
  pieceStarts.erase(std::unique(pieceStarts.begin(), pieceStarts.end()), pieceStarts.end());
  for (size_t piece = 0; piece < pieceStarts.size(); ++piece) {
    const int64_t start = pieceStarts[piece];
    const int64_t end = piece + 1 < pieceStarts.size() ? pieceStarts[piece + 1] : frames;
    for (const Change& c : changes)
      if (c.frame == start) params[static_cast<size_t>(c.index)] = c.value;
    const auto n = static_cast<int32_t>(end - start);
    const auto s = static_cast<size_t>(start);
    if (doublePrecision) {
      std::vector<double> l(left.begin() + start, left.begin() + start + n);
      std::vector<double> r(right.begin() + start, right.begin() + start + n);
      std::vector<double> ol(static_cast<size_t>(n)), orr(static_cast<size_t>(n));
      const double* ins[] = {l.data(), r.data()};
      double* outs[] = {ol.data(), orr.data()};
      processor.processDoubleReplacing(ins, outs, n, rate, params);
      std::copy(ol.begin(), ol.end(), out.channels[0].begin() + start);
      std::copy(orr.begin(), orr.end(), out.channels[1].begin() + start);
    } else {
      std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i) {
        l[static_cast<size_t>(i)] = static_cast<float>(left[s + static_cast<size_t>(i)]);
        r[static_cast<size_t>(i)] = static_cast<float>(right[s + static_cast<size_t>(i)]);
      }
      std::vector<float> ol(static_cast<size_t>(n)), orr(static_cast<size_t>(n));
      const float* ins[] = {l.data(), r.data()};
      float* outs[] = {ol.data(), orr.data()};
      processor.processReplacing(ins, outs, n, rate, params);
      std::copy(ol.begin(), ol.end(), out.channels[0].begin() + start);
      std::copy(orr.begin(), orr.end(), out.channels[1].begin() + start);
    }
  }
  return out;
}

// Sample for sample, bit for bit; the first mismatch is reported.
void expectSameAudio(const Audio& expected, const Audio& actual) {
  ASSERT_EQ(expected.sampleRate, actual.sampleRate);
  ASSERT_EQ(expected.channels.size(), actual.channels.size());
  ASSERT_EQ(expected.frames(), actual.frames());
  for (size_t c = 0; c < expected.channels.size(); ++c)
    for (size_t n = 0; n < expected.channels[c].size(); ++n)
      if (std::memcmp(&expected.channels[c][n], &actual.channels[c][n], sizeof(double)) != 0) {
        ADD_FAILURE() << "channel " << c << " frame " << n << ": expected "
                      << expected.channels[c][n] << ", got " << actual.channels[c][n];
        return;
      }
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.u8string());
}

dsp::ParameterValues defaults() {
  dsp::ParameterValues p;
  p.fill(0.5f);
  return p;
}

struct CoreCase {
  const char* name;
  int32_t rate;
  std::vector<std::string> options;
  std::vector<std::pair<int, float>> params;
  bool doublePrecision;
  int32_t block;
  std::vector<Change> changes = {};
};

TEST(RenderTest, OutputEqualsTheProcessorCore) {
  const CoreCase cases[] = {
      {"44.1 kHz at the defaults", 44100, {}, {}, false, 512},
      {"96 kHz with settings by name, prefix and index",
       96000,
       {"--set", "hell=0.2", "FIZZ=0.9", "--set", "7=0.05", "--set", "h_m=1"},
       {{0, 0.2f}, {1, 0.9f}, {7, 0.05f}, {6, 1.0f}},
       false,
       512},
      {"44.1 kHz, 64-bit, blocks of 7",
       44100,
       {"--precision", "64", "--block", "7", "--set", "Rarely=1", "Satan=0"},
       {{9, 1.0f}, {3, 0.0f}},
       true,
       7},
      {"96 kHz, 64-bit", 96000, {"--precision=64", "--set=swing=0.75"}, {{8, 0.75f}}, true, 512},
      // Changes inside blocks, at a block's first frame, two at one frame (the
      // later wins), in seconds, and given out of order.
      {"48 kHz with automation",
       48000,
       {"--set", "hell=0.3", "--automate", "hell=0.9@700", "--automate", "fizz=0.1@0.03s",
        "--automate", "8=1@1024", "--automate", "8=0@1024", "--automate", "Hell=0.05@333"},
       {{0, 0.3f}},
       false,
       512,
       {{333, 0, 0.05f}, {700, 0, 0.9f}, {1024, 8, 1.0f}, {1024, 8, 0.0f}, {1440, 1, 0.1f}}},
      {"48 kHz, 64-bit, automation in blocks of 100",
       48000,
       {"--precision", "64", "--block", "100", "--automate", "Satan=1@150", "--automate",
        "3=0@151"},
       {},
       true,
       100,
       {{150, 3, 1.0f}, {151, 3, 0.0f}}},
  };
  for (const CoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    const wav::Encoding encoding =
        c.doublePrecision ? wav::Encoding::Float64 : wav::Encoding::Float32;
    const Audio in = testSignal(c.rate, 2, c.rate / 2);
    writeWav(dir / "in.wav", in, encoding);
    std::vector<std::string> args{"render", (dir / "in.wav").string(), (dir / "out.wav").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    dsp::ParameterValues params = defaults();
    for (auto [index, value] : c.params) params[static_cast<size_t>(index)] = value;
    wav::Encoding written;
    const Audio out = readWav(dir / "out.wav", &written);
    EXPECT_EQ(written, encoding);
    expectSameAudio(coreOutput(in, params, c.block, c.doublePrecision, c.changes), out);
    // The summary names the rate and gives both levels and the realtime factor.
    EXPECT_NE(run.out.find(std::to_string(c.rate) + " Hz"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("realtime"), std::string::npos) << run.out;
  }
}

TEST(RenderTest, MonoInputIsProcessedAsTwoIdenticalChannels) {
  ScratchFolder dir;
  const Audio in = testSignal(48000, 1, 24000);
  writeWav(dir / "mono.wav", in, wav::Encoding::Float32);
  ASSERT_EQ(
      runTool({"render", (dir / "mono.wav").string(), (dir / "stereo.wav").string()}).exitCode, 0);
  const Audio stereo = readWav(dir / "stereo.wav");
  expectSameAudio(coreOutput(in, defaults(), 512, false), stereo);

  // Asked for mono, the output is the mean of the two channels.
  const ToolRun run =
      runTool({"render", (dir / "mono.wav").string(), (dir / "back.wav").string(), "--mono"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Audio mono = readWav(dir / "back.wav");
  ASSERT_EQ(mono.channels.size(), 1u);
  ASSERT_EQ(mono.frames(), in.frames());
  for (size_t n = 0; n < mono.channels[0].size(); n += 997)
    EXPECT_EQ(mono.channels[0][n], static_cast<double>(static_cast<float>(
                                       (stereo.channels[0][n] + stereo.channels[1][n]) * 0.5)));
}

TEST(RenderTest, KeepsTheInputSampleFormat) {
  for (wav::Encoding encoding :
       {wav::Encoding::Pcm16, wav::Encoding::Pcm24, wav::Encoding::Pcm32}) {
    SCOPED_TRACE(wav::encodingName(encoding));
    ScratchFolder dir;
    writeWav(dir / "in.wav", testSignal(44100, 2, 4410), encoding);
    ASSERT_EQ(runTool({"render", (dir / "in.wav").string(), (dir / "out.wav").string(), "--quiet"})
                  .exitCode,
              0);
    wav::Encoding written;
    EXPECT_EQ(readWav(dir / "out.wav", &written).frames(), 4410);
    EXPECT_EQ(written, encoding);
  }
}

// The tool's preset file for the settings, and the output that goes with it.
struct PresetRun {
  std::vector<uint8_t> preset;
  Audio out;
};

TEST(RenderTest, SettingsAndTheirPresetGiveTheSameOutput) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 22050), wav::Encoding::Float32);
  const std::string in = (dir / "in.wav").string();
  ToolRun run = runTool({"render", in, (dir / "set.wav").string(), "--set", "hell=0.2", "pick=0.8",
                         "rarely=0", "--save-preset", (dir / "a.fxp").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  run = runTool({"render", in, (dir / "preset.wav").string(), "--preset", (dir / "a.fxp").string(),
                 "--save-preset", (dir / "b.fxp").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  expectSameAudio(readWav(dir / "set.wav"), readWav(dir / "preset.wav"));
  // The loaded preset is the same state: saved again, the same bytes.
  const std::vector<uint8_t> a = fileBytes(dir / "a.fxp");
  EXPECT_EQ(a, fileBytes(dir / "b.fxp"));

  // The file is a program with an opaque chunk: our identifier and version,
  // our program name, and the plug-in's 40-byte block of little-endian floats.
  host::fxp::Program program;
  std::string error;
  ASSERT_TRUE(host::fxp::read(a, program, error)) << error;
  EXPECT_TRUE(program.opaque);
  EXPECT_EQ(program.pluginId, vst::fourCharCode('t', 'n', 'w', 'k'));
  EXPECT_EQ(program.pluginVersion, 1);
  EXPECT_EQ(program.numParams, 10);
  EXPECT_EQ(program.name, "Default");
  ASSERT_EQ(program.chunk.size(), 40u);
  const float expected[10] = {0.2f, 0.5f, 0.8f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f};
  for (int i = 0; i < 10; ++i) {
    uint32_t bits = 0;
    for (int b = 3; b >= 0; --b) bits = (bits << 8) | program.chunk[static_cast<size_t>(4 * i + b)];
    float v;
    std::memcpy(&v, &bits, 4);
    EXPECT_EQ(v, expected[i]) << "parameter " << i;
  }
}

struct ErrorCase {
  const char* name;
  std::vector<std::string> args;  // "IN", "OUT" and "@file" stand for files of the folder
  int exitCode;
  std::vector<std::string> messages;
};

TEST(RenderTest, ErrorsSayWhatIsWrongAndLeaveNoFile) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 4410), wav::Encoding::Float32);
  writeWav(dir / "three.wav", testSignal(44100, 3, 441), wav::Encoding::Float32);
  // Presets that must be refused, each for its own reason.
  ASSERT_EQ(runTool({"render", (dir / "in.wav").string(), (dir / "ok.wav").string(),
                     "--save-preset", (dir / "good.fxp").string()})
                .exitCode,
            0);
  const std::vector<uint8_t> good = fileBytes(dir / "good.fxp");
  auto save = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen((dir / name).string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  host::fxp::Program other;
  other.pluginId = vst::fourCharCode('a', 'b', 'c', 'd');
  other.chunk.assign(40, 0);
  save("other.fxp", host::fxp::write(other));
  save("truncated.fxp", {good.begin(), good.end() - 5});
  std::vector<uint8_t> bank = good;
  std::memcpy(&bank[8], "FBCh", 4);
  save("bank.fxp", bank);
  save("text.fxp", {'h', 'e', 'l', 'l', 'o'});
  std::remove((dir / "ok.wav").string().c_str());
  const std::vector<std::string> before = dir.files();
  const std::vector<uint8_t> inputBytes = fileBytes(dir / "in.wav");

  const ErrorCase cases[] = {
      {"unknown parameter",
       {"IN", "OUT", "--set", "volume=0.5"},
       2,
       {"unknown parameter \"volume\"", "0 \"Hell\"", "9 \"Rarely\""}},
      {"ambiguous prefix",
       {"IN", "OUT", "--set", "h=0.5"},
       2,
       {"ambiguous", "\"Hell\"", "\"H Meat\""}},
      {"index out of range", {"IN", "OUT", "--set", "10=0.5"}, 2, {"no parameter 10", "0 to 9"}},
      {"value above 1", {"IN", "OUT", "--set", "fizz=1.5"}, 2, {"1.5", "\"Fizz\"", "from 0 to 1"}},
      {"negative value", {"IN", "OUT", "--set", "fizz=-0.1"}, 2, {"-0.1", "from 0 to 1"}},
      {"value not a number",
       {"IN", "OUT", "--set", "fizz=loud"},
       2,
       {"\"loud\"", "number from 0 to 1"}},
      {"setting without a value", {"IN", "OUT", "--set", "fizz"}, 2, {"NAME=VALUE"}},
      {"output is the input", {"IN", "IN"}, 2, {"never writes over its input"}},
      {"output is the input, spelt otherwise",
       {"IN", "@./in.wav"},
       2,
       {"never writes over its input"}},
      {"missing input", {"@missing.wav", "OUT"}, 1, {"cannot read", "missing.wav"}},
      {"three channels", {"@three.wav", "OUT"}, 1, {"3 channels", "mono and stereo"}},
      {"preset of another plug-in",
       {"IN", "OUT", "--preset", "@other.fxp"},
       1,
       {"made for another plug-in", "'abcd'", "'tnwk'"}},
      {"truncated preset", {"IN", "OUT", "--preset", "@truncated.fxp"}, 1, {"truncated"}},
      {"bank given as a program",
       {"IN", "OUT", "--preset", "@bank.fxp"},
       1,
       {"bank file", "not a program"}},
      {"not a preset", {"IN", "OUT", "--preset", "@text.fxp"}, 1, {"not a preset file"}},
      {"missing preset", {"IN", "OUT", "--preset", "@none.fxp"}, 1, {"cannot read", "none.fxp"}},
      {"missing plug-in",
       {"IN", "OUT", "--plugin", "@none.so"},
       1,
       {"cannot open plug-in", "none.so"}},
      {"plug-in that is not a module",
       {"IN", "OUT", "--plugin", "@in.wav"},
       1,
       {"cannot load plug-in"}},
      {"block of zero", {"IN", "OUT", "--block", "0"}, 2, {"--block", "1 to 65536"}},
      {"odd precision", {"IN", "OUT", "--precision", "16"}, 2, {"32 or 64"}},
      {"unknown option", {"IN", "OUT", "--loud"}, 2, {"unknown option --loud"}},
      {"no output", {"IN"}, 2, {"input file and an output file"}},
      {"unknown output format", {"IN", "@out.xyz"}, 2, {".xyz"}},
      {"unknown --format",
       {"IN", "OUT", "--format", "xyz"},
       2,
       {"--format xyz", "no audio format"}},
      {"--bits of no sample format", {"IN", "OUT", "--bits", "20"}, 2, {"--bits 20", "16 or 24"}},
#ifdef _WIN32
      {"a format the Linux build writes",
       {"IN", "OUT", "--format", "flac"},
       2,
       {"--format flac", "WAV only", "the Linux build writes 'flac'"}},
#else
      {"bits the format cannot hold",
       {"IN", "@out.flac", "--bits", "32"},
       2,
       {"--bits 32 (32-bit float)", "FLAC", "16 or 24"}},
#endif
      {"output folder missing", {"IN", "@nowhere/out.wav"}, 1, {"nowhere"}},
      // Every output is looked at before the render, so OUT is not made first.
      {"preset folder missing", {"IN", "OUT", "--save-preset", "@nowhere/p.fxp"}, 1, {"nowhere"}},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"render"};
    for (const std::string& a : c.args) {
      if (a == "IN")
        args.push_back((dir / "in.wav").string());
      else if (a == "OUT")
        args.push_back((dir / "out.wav").string());
      else if (a[0] == '@')
        args.push_back((dir.path() / a.substr(1)).string());
      else
        args.push_back(a);
    }
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    for (const std::string& m : c.messages)
      EXPECT_NE(run.err.find(m), std::string::npos) << run.err;
    // Not a byte written: no output, no temporary file, the input as it was.
    EXPECT_EQ(dir.files(), before);
    EXPECT_EQ(fileBytes(dir / "in.wav"), inputBytes);
  }
}

// A preset's values go through the same check as --set: what is not a number
// is refused with the same words, what lies outside 0..1 is clamped as the
// plug-in's own restore does, with a warning. Another plug-in's state block
// is its own business and is handed over as it is.
TEST(RenderTest, PresetValuesAreCheckedAsSettingsAre) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct PresetCase {
    const char* name;
    bool ours;    // our plug-in's preset, or the faulty plug-in's
    bool opaque;  // a state block, or a parameter list
    std::vector<float> values;
    size_t blockBytes;  // the state block's size: 4 per value unless smaller
    int exitCode;
    std::vector<std::string> messages;
    std::vector<std::string> sameAs;  // settings that give the same output
  };
  std::vector<float> half(10, 0.5f);
  auto with = [&](std::initializer_list<std::pair<int, float>> changes) {
    std::vector<float> v = half;
    for (auto [i, x] : changes) v[static_cast<size_t>(i)] = x;
    return v;
  };
  const PresetCase cases[] = {
      {"not a number in our state block",
       true,
       true,
       with({{1, kNaN}}),
       40,
       1,
       {"the value for \"Fizz\" must be a number from 0 to 1, not \"nan\""},
       {}},
      {"infinity in our state block",
       true,
       true,
       with({{9, kInf}}),
       40,
       1,
       {"the value for \"Rarely\" must be a number from 0 to 1, not \"inf\""},
       {}},
      {"minus infinity in a parameter list",
       true,
       false,
       with({{0, -kInf}}),
       40,
       1,
       {"the value for \"Hell\" must be a number from 0 to 1, not \"-inf\""},
       {}},
      {"not a number in another plug-in's parameter list",
       false,
       false,
       {0.5f, kNaN},
       8,
       1,
       {"the value for \"Gain\" must be a number from 0 to 1, not \"nan\""},
       {}},
      {"out of range in our state block",
       true,
       true,
       with({{2, 1.5f}, {8, -0.25f}}),
       40,
       0,
       {"warning: preset", "the value 1.5 for \"Pick\" is out of range", "taken as 1",
        "the value -0.25 for \"Swing\" is out of range", "taken as 0"},
       {"pick=1", "swing=0"}},
      {"out of range in a parameter list",
       true,
       false,
       with({{0, 2.0f}}),
       40,
       0,
       {"the value 2 for \"Hell\" is out of range", "taken as 1"},
       {"hell=1"}},
      {"a state block shorter than ours",
       true,
       true,
       with({}),
       12,
       1,
       {"state block of 12 bytes", "40"},
       {}},
      {"not a number in another plug-in's state block", false, true, {0.25f, kNaN}, 8, 0, {}, {}},
  };
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 4410), wav::Encoding::Float32);
  const std::string in = (dir / "in.wav").string();
  const std::string faulty = fixturePath(TARNWICK_FAULTY_PLUGIN_FILE_NAME).string();
  for (const PresetCase& c : cases) {
    SCOPED_TRACE(c.name);
    host::fxp::Program program;
    program.pluginId =
        c.ours ? vst::fourCharCode('t', 'n', 'w', 'k') : vst::fourCharCode('f', 'l', 't', 'y');
    program.pluginVersion = 1;
    program.numParams = static_cast<int32_t>(c.values.size());
    program.name = "Preset";
    program.opaque = c.opaque;
    if (c.opaque) {
      for (float v : c.values) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        for (int b = 0; b < 4; ++b) program.chunk.push_back(static_cast<uint8_t>(bits >> (8 * b)));
      }
      program.chunk.resize(c.blockBytes);
    } else {
      program.params = c.values;
    }
    writeBytes(dir / "p.fxp", host::fxp::write(program));
    std::vector<std::string> args{"render", in, (dir / "out.wav").string(), "--preset",
                                  (dir / "p.fxp").string()};
    if (!c.ours) args.insert(args.end(), {"--plugin", faulty});
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    for (const std::string& m : c.messages)
      EXPECT_NE(run.err.find(m), std::string::npos) << m << "\nin:\n" << run.err;
    if (c.messages.empty()) {
      EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(fs::exists(dir / "out.wav"), c.exitCode == 0);
    if (!c.sameAs.empty() && run.exitCode == 0) {
      std::vector<std::string> same{"render", in, (dir / "same.wav").string(), "--set"};
      same.insert(same.end(), c.sameAs.begin(), c.sameAs.end());
      ASSERT_EQ(runTool(same).exitCode, 0);
      expectSameAudio(readWav(dir / "same.wav"), readWav(dir / "out.wav"));
    }
    fs::remove(dir / "out.wav");
  }
}

// However a render ends early, what the process can see of it leaves no file:
// a plug-in that crashes part way through, a file-size limit reached, an
// interruption.
TEST(RenderTest, FailuresMidRenderLeaveNoFile) {
  struct FailureCase {
    const char* name;
    std::vector<std::string> options;
    uint64_t fileSizeLimit;
    int exitCode;  // 128 + the signal where the tool dies of one
    const char* message;
    int interruption = 0;  // a signal sent once the render has begun
  };
#ifdef _WIN32
  // A crash ends the process with the exception's code, abort with 3.
  const FailureCase cases[] = {
      {"access violation", {"--set", "segv=1"}, 0, static_cast<int>(0xC0000005u), nullptr},
      {"division by zero", {"--set", "fpe=1"}, 0, static_cast<int>(0xC0000094u), nullptr},
      {"abort", {"--set", "abort=1"}, 0, 3, nullptr},
  };
#else
  const FailureCase cases[] = {
      {"segmentation fault", {"--set", "segv=1"}, 0, 128 + SIGSEGV, nullptr},
      {"bus error", {"--set", "bus=1"}, 0, 128 + SIGBUS, nullptr},
      {"abort", {"--set", "abort=1"}, 0, 128 + SIGABRT, nullptr},
      {"arithmetic exception", {"--set", "fpe=1"}, 0, 128 + SIGFPE, nullptr},
      {"file size limit", {}, 64 * 1024, 1, "File too large"},
      {"interrupted", {"--set", "stall=1"}, 0, 128 + SIGINT, nullptr, SIGINT},
      {"terminated", {"--set", "stall=1"}, 0, 128 + SIGTERM, nullptr, SIGTERM},
      {"hung up", {"--set", "stall=1"}, 0, 128 + SIGHUP, nullptr, SIGHUP},
  };
#endif
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    writeWav(dir / "in.wav", testSignal(44100, 2, 22050), wav::Encoding::Float32);
    std::vector<std::string> args{"render",
                                  (dir / "in.wav").string(),
                                  (dir / "out.wav").string(),
                                  "--plugin",
                                  fixturePath(TARNWICK_CRASHING_PLUGIN_FILE_NAME).string(),
                                  "--save-preset",
                                  (dir / "p.fxp").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunOptions options;
    options.fileSizeLimit = c.fileSizeLimit;
    ToolProcess tool(args, options);
#ifndef _WIN32
    if (c.interruption) {
      // Once the temporary files are there, the plug-in is stalling.
      for (int wait = 0; wait < 2000 && dir.files().size() < 3; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_EQ(dir.files().size(), 3u);
      tool.signal(c.interruption);
    }
#endif
    const ToolRun run = tool.wait();
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.message) {
      EXPECT_NE(run.err.find("cannot write " + (dir / "out.wav").string()), std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_EQ(dir.files(), std::vector<std::string>{"in.wav"});
  }
}

// The one leniency: a WAV file whose data chunk claims more than the file
// holds is rendered to its end, with a warning that says how much is there.
TEST(RenderTest, WavShorterThanItsHeaderSaysIsRenderedToItsEnd) {
  ScratchFolder dir;
  const Audio in = testSignal(44100, 2, 4410);
  for (wav::Encoding encoding : {wav::Encoding::Pcm16, wav::Encoding::Float32}) {
    SCOPED_TRACE(wav::encodingName(encoding));
    writeWav(dir / "whole.wav", in, encoding);
    std::vector<uint8_t> bytes = fileBytes(dir / "whole.wav");
    const size_t frameBytes = 2 * static_cast<size_t>(wav::bytesPerSample(encoding));
    bytes.resize(bytes.size() - 1000 * frameBytes - 1);  // and a frame cut in two
    writeBytes(dir / "short.wav", bytes);
    const ToolRun run =
        runTool({"render", (dir / "short.wav").string(), (dir / "out.wav").string(), "--quiet"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find((dir / "short.wav").string() +
                           " is shorter than its header says: 3409 of 4410 frames"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(readWav(dir / "out.wav").frames(), 3409);
  }
}

// Names are UTF-8 inside the tool on every system; on Windows they come from
// the wide command line and go to the wide file calls, so a name the ANSI
// code page cannot hold still works. Each name mixes Cyrillic, CJK and
// Georgian, which no single ANSI code page holds together; on Windows the
// test first makes sure that the code page of this run cannot hold them.
TEST(RenderTest, FileNamesOutsideTheAnsiCodePage) {
  ScratchFolder dir;
  const std::filesystem::path in = dir.path() / std::filesystem::u8path(u8"вход-入力-შესვლა.wav");
  const std::filesystem::path out = dir.path() / std::filesystem::u8path(u8"выход-出力-გასვლა.wav");
  const std::filesystem::path preset =
      dir.path() / std::filesystem::u8path(u8"пресет-預設-პრესეტი.fxp");
#ifdef _WIN32
  const UINT codePage = GetACP();
  ASSERT_NE(codePage, static_cast<UINT>(CP_UTF8))
      << "the ANSI code page is UTF-8: it holds every name";
  for (const std::filesystem::path* name : {&in, &out, &preset}) {
    const std::wstring wide = name->filename().wstring();
    BOOL usedDefault = FALSE;
    char narrow[512];
    WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.c_str(), static_cast<int>(wide.size()),
                        narrow, sizeof narrow, nullptr, &usedDefault);
    EXPECT_TRUE(usedDefault) << "code page " << codePage << " holds "
                             << name->filename().u8string();
  }
#endif
  writeWav(in, testSignal(44100, 2, 2000), wav::Encoding::Float32);
  const ToolRun run = runTool(
      {"render", in.u8string(), out.u8string(), "--quiet", "--save-preset", preset.u8string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(readWav(out).frames(), 2000);
  const ToolRun again =
      runTool({"render", in.u8string(), out.u8string(), "--quiet", "--preset", preset.u8string()});
  EXPECT_EQ(again.exitCode, 0) << again.err;
}

#ifdef _WIN32
// What goes wrong on Windows is said in the system's words, not as a number.
TEST(RenderTest, WindowsErrorsAreTheSystemsText) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 441), wav::Encoding::Float32);
  writeWav(dir / "busy.wav", testSignal(44100, 2, 441), wav::Encoding::Float32);
  // Held open without sharing, OUT cannot be replaced.
  HANDLE busy = CreateFileW((dir / "busy.wav").wstring().c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  const struct {
    const char* name;
    std::string out;
    DWORD code;
  } cases[] = {
      {"an OUT in use", (dir / "busy.wav").string(), ERROR_ACCESS_DENIED},
      {"a missing folder", (dir / "nowhere" / "out.wav").string(), ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = runTool({"render", (dir / "in.wav").string(), c.out, "--quiet"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(platform::errorText(c.code)), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("error " + std::to_string(c.code)), std::string::npos) << run.err;
  }
  CloseHandle(busy);
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"busy.wav", "in.wav"}));
}
#endif

TEST(ToolTest, HelpForTheToolAndEachCommand) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"render", "--help"}, {"info", "-h"}, {"validate", "--help"}}) {
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("Usage: tarnwick", 0), 0u) << run.out;
  }
  EXPECT_EQ(runTool({}).exitCode, 2);
  const ToolRun unknown = runTool({"play"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("unknown command 'play'"), std::string::npos);
}

TEST(ToolTest, InfoShowsWhatOurPluginReports) {
  const ToolRun run = runTool({"info", "--set", "fizz=0.25"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* line :
       {"Name:        Tarnwick\n", "Vendor:      quillmere\n", "Product:     quillmere Tarnwick\n",
        "Version:     1000 (vendor version), 1 (effect version), VST 2400\n",
        "Category:    effect (1)\n", "Unique ID:   'tnwk' (0x746E776B)\n",
        "Buses:       2 inputs, 2 outputs\n",
        "Flags:       replacing, double replacing, program chunks (0x1030)\n",
        "Latency:     0 samples\n", "Programs:    0 (current \"Default\")\n", "Parameters:  10\n",
        "Can do:      plugAsChannelInsert, plugAsSend, x2in2out\n",
        "      0  Hell                        0.500000  0.500000\n",
        "      1  Fizz                        0.250000  0.250000\n",
        "      6  H Meat                      0.500000  0.500000\n"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin:\n" << run.out;
  EXPECT_EQ(run.out.find("(!)"), std::string::npos);
}

// A plug-in may announce any number of parameters; info lists a bounded
// number of them and says how many it left out.
TEST(ToolTest, InfoListsAHugeParameterCountOnlyInPart) {
  RunOptions options;
  options.timeoutSeconds = 20;
  const ToolRun run =
      runTool({"info", "--plugin", fixturePath(TARNWICK_HUGE_PLUGIN_FILE_NAME).string()}, options);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Parameters:  2147483647\n"), std::string::npos);
  EXPECT_NE(run.out.find("   9999  p9999 "), std::string::npos);
  EXPECT_EQ(run.out.find("  10000  p10000 "), std::string::npos);
  EXPECT_NE(run.out.find("  (the first 10000 listed; 2147473647 more not shown)\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tarnwick::testing
