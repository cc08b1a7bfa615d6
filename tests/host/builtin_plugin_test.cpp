// Our effect running from the core in the test's own process, against our
// VST 2.4 build hosted from its module: the same bytes for the same calls,
// the same parameters, texts and identity, and presets that move between
// the two unchanged. A parameter's label through every format that hosts us.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/state_block.h"
#include "host/builtin_plugin.h"
#include "host/formats.h"
#include "host/fxp.h"
#include "host/ours.h"
#include "platform/utf8_paths.h"

namespace tarnwick::host {
namespace {

namespace fs = std::filesystem;

// NaN compares unequal to everything, itself included, so a test that passes it through a
// parameter has to compare bytes, not numbers.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The path is built from the executable's own directory, so the modules are found whatever
// directory the test is started from.
std::string besideTest(const std::string& file) {
  return platform::directoryOf(platform::executablePath()) + "/" + file;
}

// Checks with EXPECT because gtest's ASSERT macros return without a value and cannot be used in a
// function that returns one. A failed open is therefore recorded, but null still comes back, and
// the caller must test for it before using the plug-in.
std::unique_ptr<Plugin> openOrFail(const std::string& path) {
  std::string error;
  std::unique_ptr<Plugin> plugin = openPlugin(path, error);
  EXPECT_TRUE(plugin) << error;
  return plugin;
}

std::unique_ptr<Plugin> ourVst2() { return openOrFail(besideTest(TARNWICK_PLUGIN_FILE_NAME)); }

// The builtin and our VST 2.4 build, each made as openPlugin makes it.
struct Pair {
  // Both members are opened as the Pair is made, so declaring a new Pair gives two fresh instances
  // with nothing left from an earlier scenario or preset.
  std::unique_ptr<Plugin> builtin = openBuiltinPlugin();
  std::unique_ptr<Plugin> vst2 = ourVst2();
  explicit operator bool() const { return builtin && vst2; }
};

// A change at a frame of the whole render.
struct Change {
  // Counted from the start of the render, not of a call; render() turns it into an offset within
  // the call that contains it.
  int64_t frame;
  int32_t index;
  double value;
};

// The scenarios below fill this by position, so the order of the fields is part of their meaning:
// a field added anywhere but at the end would shift the values after it. Fields left out take the
// defaults given here.
struct Scenario {
  const char* name;
  double rate = 44100;
  int32_t block = 512;
  bool doublePrecision = false;
  // Set before prepare(), so they are in force from the first frame and do not travel as changes
  // inside a call.
  std::vector<std::pair<int32_t, double>> settings = {};
  std::vector<Change> automation = {};  // in order of frame
  // Stopped, prepared at restartRate and started again at this frame; a rate
  // refused there leaves the rate before.
  int64_t restartAt = -1;
  double restartRate = 0;
  // Handed to the first call as they are, whatever their order and offsets.
  std::vector<ParameterChange> firstCall = {};
  // The input buffers are passed as the outputs too, and the result is then read from them.
  bool inPlace = false;
  // At the default block of 512 this gives eleven full calls and a last one of 368 frames, so a
  // short final block is covered as well.
  int64_t frames = 6000;
};

// Loud stereo material with transients, the same on every run.
template <typename Sample>
std::vector<std::vector<Sample>> testInput(int64_t frames) {
  std::vector<std::vector<Sample>> in(2, std::vector<Sample>(static_cast<size_t>(frames)));
  // A fixed seed, with unsigned arithmetic that wraps at 32 bits, makes the noise repeat exactly
  // for both plug-ins and both precisions.
  uint32_t noise = 12345;
  for (int64_t i = 0; i < frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    // The shift leaves 24 bits, 0 to 16777215. Dividing by 8388608 and taking away 1 maps them to
    // -1 up to just under 1, and the last factor scales that to about 0.05 either way.
    const double hiss = (static_cast<double>(noise >> 8) / 8388608.0 - 1.0) * 0.05;
    // The first 300 frames of every 2000 are loud and the rest quiet, so 6000 frames hold three
    // loud stretches with sharp edges. With the hiss added the peak stays within 0.95.
    const double burst = (i % 2000) < 300 ? 0.9 : 0.2;
    const double t = static_cast<double>(i);
    in[0][static_cast<size_t>(i)] = static_cast<Sample>(burst * std::sin(t * 0.031) + hiss);
    // Another pitch and phase, and the hiss inverted, keep the right channel unlike the left, so
    // swapped or merged channels would change the bytes.
    in[1][static_cast<size_t>(i)] = static_cast<Sample>(burst * std::sin(t * 0.047 + 1.0) - hiss);
  }
  return in;
}

// Both channels' output, left then right, as bytes.
template <typename Sample>
std::vector<uint8_t> render(Plugin& plugin, const Scenario& s) {
  // Settings go in first, then prepare, then start. Both plug-ins of a pair are driven through
  // this same function, so they receive the same calls in the same order.
  for (const auto& [index, value] : s.settings) plugin.setParameter(index, value);
  std::string error;
  EXPECT_TRUE(plugin.prepare(s.rate, s.block, s.doublePrecision, true, error)) << error;
  EXPECT_TRUE(plugin.start(error)) << error;
  std::vector<std::vector<Sample>> in = testInput<Sample>(s.frames);
  // In place, out is just a copy of the right size: pointers into it are formed below and then
  // replaced. Otherwise it starts as zeros, so the frames before processing hold known values.
  std::vector<std::vector<Sample>> out =
      s.inPlace ? in : std::vector<std::vector<Sample>>(2, std::vector<Sample>(in[0].size()));
  for (int64_t done = 0; done < s.frames;) {
    // The restart needs a call that begins exactly at restartAt, which the shortening of end below
    // arranges. It happens once, since the call that follows moves done past that frame, and the
    // default of -1 never matches.
    if (done == s.restartAt) {
      plugin.stop();
      // Unlike the first prepare(), this result is not checked, because one scenario passes a NaN
      // rate that is meant to be refused. The start() after it must succeed either way.
      plugin.prepare(s.restartRate, s.block, s.doublePrecision, true, error);
      EXPECT_TRUE(plugin.start(error)) << error;
    }
    int64_t end = std::min(done + s.block, s.frames);
    // Ends the call early so that the next begins at the restart. With a restart at 2900 and
    // blocks of 512, the call from 2560 would run to 3072 and is cut to 340 frames. The first
    // comparison must be strict: at done == restartAt it would otherwise make an empty call, and
    // the loop would never advance.
    if (s.restartAt > done && s.restartAt < end) end = s.restartAt;
    // The raw changes go ahead of any automation for the first call and are not sorted or clipped
    // here, which lets a scenario hand over offsets such as -5 or 1000.
    std::vector<ParameterChange> changes = done == 0 ? s.firstCall : std::vector<ParameterChange>{};
    // The window includes its first frame and excludes its end, so each change falls in one call.
    // With blocks of 4096, a change at 4095 goes into the first call at offset 4095 and one at
    // 4096 into the second at offset 0.
    for (const Change& c : s.automation)
      if (c.frame >= done && c.frame < end)
        changes.push_back({c.index, static_cast<int32_t>(c.frame - done), c.value});
    Sample* inputs[2] = {in[0].data() + done, in[1].data() + done};
    Sample* outputs[2] = {out[0].data() + done, out[1].data() + done};
    if (s.inPlace) {
      outputs[0] = inputs[0];
      outputs[1] = inputs[1];
    }
    plugin.process(inputs, outputs, static_cast<int32_t>(end - done), changes);
    done = end;
  }
  std::vector<uint8_t> bytes;
  // Comparing raw bytes is stricter than comparing numbers: 0.0 and -0.0 differ, while NaNs with
  // the same bits match.
  for (const std::vector<Sample>& channel : s.inPlace ? in : out) {
    const auto* p = reinterpret_cast<const uint8_t*>(channel.data());
    bytes.insert(bytes.end(), p, p + channel.size() * sizeof(Sample));
  }
  return bytes;
}

// The sample type and the flag given to prepare() come from the same field, so the buffers passed
// to process() fit the precision that was asked for.
std::vector<uint8_t> renderBytes(Plugin& plugin, const Scenario& s) {
  return s.doublePrecision ? render<double>(plugin, s) : render<float>(plugin, s);
}

// "" when equal, else where they part, in samples of the scenario's precision.
std::string firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                            size_t sampleBytes) {
  if (a.size() != b.size())
    return std::to_string(a.size()) + " bytes against " + std::to_string(b.size());
  // The index runs through the left channel and then the right. For 6000 frames of 32-bit samples,
  // a difference at byte 24004 is reported as sample 6001, which is frame 1 of the right channel.
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return "they differ from sample " + std::to_string(i / sampleBytes);
  return "";
}

TEST(BuiltinPluginTest, RendersTheBytesOfOurVst2Build) {
  const Scenario scenarios[] = {
      {"defaults"},
      {"64-bit at 48 kHz", 48000, 512, true},
      {"settings at 96 kHz in blocks of 1000", 96000, 1000, false, {{0, 0.8}, {6, 0.3}, {8, 1.0}}},
      {"an odd rate in blocks of 7, 64-bit", 12345.678, 7, true, {{3, 0.1}}},
      {"blocks of one frame", 44100, 1, false, {{1, 0.9}}, {}, -1, 0, {}, false, 700},
      {"values outside 0 to 1, as given", 44100, 512, false, {{0, 1.5}, {2, -0.25}, {5, 1e-30}}},
      {"changes inside calls",
       44100,
       4096,
       false,
       {},
       {{0, 0, 0.9},
        {100, 0, 0.95},
        {1500, 6, 0.1},
        {1500, 2, 0.7},
        {4095, 9, 0.0},
        {4096, 9, 1.0},
        {5999, 1, 0.2}}},
      {"changes inside calls, 64-bit in blocks of 333",
       44100,
       333,
       true,
       {{4, 0.2}},
       {{1, 4, 0.6}, {332, 4, 0.9}, {333, 4, 0.1}, {2000, 7, 0.75}, {2001, 7, 0.25}}},
      {"a stop and a start again", 44100, 512, false, {{0, 0.7}}, {{2500, 0, 0.2}}, 3000, 44100},
      {"a restart at another rate inside a block, 64-bit", 44100, 512, true, {}, {}, 2900, 96000},
      {"a restart at a refused rate", 48000, 512, false, {}, {}, 3000, kNan},
      {"changes out of order and past the call",
       44100,
       256,
       false,
       {},
       {},
       -1,
       0,
       {{0, 200, 0.9}, {1, 50, 0.3}, {2, -5, 0.8}, {3, 256, 0.1}, {4, 1000, 0.6}}},
      {"in place", 44100, 512, false, {{7, 0.9}}, {{800, 7, 0.1}}, -1, 0, {}, true},
  };
  // Every scenario gets its own pair, as settings, rates and processing state from one render
  // would otherwise carry into the next.
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    Pair p;
    ASSERT_TRUE(p);
    const std::vector<uint8_t> builtin = renderBytes(*p.builtin, s);
    const std::vector<uint8_t> vst2 = renderBytes(*p.vst2, s);
    EXPECT_EQ(firstDifference(builtin, vst2, s.doublePrecision ? 8 : 4), "");
  }
}

// Every instance is made with the generator reset, whatever drew from it
// before, so each gives the same bytes.
TEST(BuiltinPluginTest, EachInstanceStartsFromTheSameDraws) {
  const Scenario s{"defaults"};
  std::unique_ptr<Plugin> first = openBuiltinPlugin();
  const std::vector<uint8_t> a = renderBytes(*first, s);
  // Reseeds the C library's generator and draws from it between the two constructions. An instance
  // that used the generator without resetting it would start from another place and render other
  // bytes.
  std::srand(99);
  std::rand();
  std::unique_ptr<Plugin> second = openBuiltinPlugin();
  EXPECT_EQ(firstDifference(a, renderBytes(*second, s), 4), "");
}

TEST(BuiltinPluginTest, IsKnownAsOurVst2BuildIs) {
  Pair p;
  ASSERT_TRUE(p);
  Plugin& b = *p.builtin;
  Plugin& v = *p.vst2;
  EXPECT_EQ(b.format(), PluginFormat::Builtin);
  EXPECT_STREQ(formatName(b.format()), "built-in");
  EXPECT_STREQ(formatKey(b.format()), "builtin");
  // The built-in format must stay out of this table, although formatName() and formatKey() both
  // know it.
  for (const PluginFormatNames& shown : kPluginFormats) EXPECT_NE(shown.format, b.format());
  EXPECT_EQ(b.persistentId(), v.persistentId());
  EXPECT_TRUE(isOurs(b));
  EXPECT_EQ(tailOf(b).kind, PluginTail::None);
  const PluginIdentity bi = b.identity(), vi = v.identity();
  EXPECT_EQ(bi.name, vi.name);
  EXPECT_EQ(bi.vendor, vi.vendor);
  EXPECT_EQ(bi.version, vi.version);
  EXPECT_EQ(b.inputCount(), 2);
  EXPECT_EQ(b.outputCount(), 2);
  EXPECT_EQ(b.inputCount(), v.inputCount());
  EXPECT_EQ(b.outputCount(), v.outputCount());
  EXPECT_TRUE(b.offersDoublePrecision());
  // An ASSERT, unlike the checks around it, so the test stops here if the two disagree on the
  // number of parameters.
  ASSERT_EQ(b.parameterCount(), v.parameterCount());
  std::string ignored;
  EXPECT_TRUE(b.keepsPresets(ignored));
}

// Names, labels, values and display texts, for every index and for values a
// host may set, out of range ones included; an index outside the set names
// nothing in either.
TEST(BuiltinPluginTest, ShowsItsParametersAsOurVst2BuildDoes) {
  Pair p;
  ASSERT_TRUE(p);
  // Beyond the plain range these include more digits than a 32-bit float can hold, values on
  // either side of 0 to 1, 1e-40, which is subnormal as a 32-bit float, and NaN.
  for (double value : {0.0, 0.5, 0.7, 1.0, 0.123456789, 1.5, -0.25, 1e-40, kNan}) {
    // Both ends lie outside the set: -1 is below the first index, and the count itself is one past
    // the last.
    for (int32_t i = -1; i <= p.vst2->parameterCount(); ++i) {
      SCOPED_TRACE("parameter " + std::to_string(i) + " at " + std::to_string(value));
      p.builtin->setParameter(i, value);
      p.vst2->setParameter(i, value);
      EXPECT_EQ(p.builtin->parameterName(i), p.vst2->parameterName(i));
      EXPECT_EQ(p.builtin->parameterLabel(i), p.vst2->parameterLabel(i));
      const double b = p.builtin->parameterValue(i), v = p.vst2->parameterValue(i);
      // Compared by bytes because == would fail for two equal NaNs and would let 0.0 pass for
      // -0.0.
      EXPECT_TRUE(std::memcmp(&b, &v, sizeof b) == 0) << b << " against " << v;
      std::string bt, vt;
      // The return value and the text are compared separately, so the two must agree on whether
      // there is a text as well as on what it says.
      EXPECT_EQ(p.builtin->parameterDisplay(i, bt), p.vst2->parameterDisplay(i, vt));
      EXPECT_EQ(bt, vt);
    }
  }
}

// A rate the core refuses is refused with a message (the rate taken before
// stays: see the scenarios).
TEST(BuiltinPluginTest, RefusesTheRatesTheCoreRefuses) {
  // As 32-bit floats, 1e300 is out of range and 1e-50 rounds to zero, though both are finite and
  // above zero as doubles. The accepted 3e38 below still fits under the largest float, about
  // 3.4e38.
  for (double rate : {0.0, -48000.0, kNan, kInfinity, -kInfinity, 1e300, 1e-50}) {
    std::unique_ptr<Plugin> plugin = openBuiltinPlugin();
    std::string error;
    EXPECT_FALSE(plugin->prepare(rate, 512, false, true, error)) << rate;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and leaves the rate that follows it free.
    EXPECT_EQ(error.rfind("the plug-in refuses to process at ", 0), 0u) << error;
  }
  for (double rate : {1.0, 44100.0, 3e38}) {
    std::string error;
    // The temporary plug-in lives until the end of the full expression, so it outlasts the
    // prepare() call.
    EXPECT_TRUE(openBuiltinPlugin()->prepare(rate, 512, true, false, error)) << rate << error;
  }
}

// Builds a well-formed preset around the state block that the core itself writes. The tests then
// spoil one aspect of it at a time, so a refusal can be traced to that aspect.
fxp::Program ourProgram(const dsp::ParameterValues& values, const std::string& name) {
  fxp::Program program;
  program.pluginId = kOurPresetId;
  program.pluginVersion = 1;
  program.numParams = 10;
  program.name = name;
  core::StateBlock block;
  core::saveState(values, block);
  program.chunk.assign(block.begin(), block.end());
  return program;
}

// Binary mode keeps the bytes untranslated, and opening truncates, so a short case leaves no tail
// of a longer one before it. The stream closes on return, which puts the bytes in the file before
// a plug-in loads it.
void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Everything a load reports, gathered so that two plug-ins' answers can be compared field by
// field.
struct PresetLoad {
  bool loaded;
  std::string error, note;
  std::vector<std::string> warnings;
};

PresetLoad loadInto(Plugin& plugin, const std::string& path) {
  PresetLoad r;
  r.loaded = plugin.loadPreset(path, r.error, r.note, r.warnings);
  return r;
}

// Also called after a refused load, where it shows the state the refusal left behind.
std::vector<uint8_t> presetOf(Plugin& plugin) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(plugin.presetBytes(bytes, error)) << error;
  return bytes;
}

// One whole period of the test signal, loud and quiet, is enough to hear the loaded values: three
// calls of 512 frames and one of 464.
const Scenario kShortRender{"after the preset", 44100, 512, false, {}, {}, -1, 0, {}, false, 2000};

// Each file loads, or is refused, alike in both, with the same words; what
// is loaded renders alike and is saved again as the same file.
TEST(BuiltinPluginTest, LoadsAndSavesPresetsAsOurVst2BuildDoes) {
  // All ten values differ, so parameters loaded in the wrong order would show in the saved file.
  const dsp::ParameterValues values = {0.1f, 0.9f, 0.3f, 0.7f, 0.25f, 0.5f, 0.6f, 0.4f, 1.0f, 0.0f};
  // Twenty-seven characters exceed the 24 that VST 2.4 allows a program name, yet fit the 28-byte
  // name field of a preset file with its terminating zero.
  fxp::Program renamed = ourProgram(values, std::string(27, 'n'));
  fxp::Program otherVersion = ourProgram(values, "Old");
  otherVersion.pluginVersion = 7;
  fxp::Program outOfRange =
      ourProgram({1.5f, -2.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 2.0f}, "Loud");
  fxp::Program notANumber = ourProgram({0.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f,
                                        0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
                                       "Broken");
  fxp::Program shortBlock = ourProgram(values, "Short");
  // Room for three of the ten 4-byte values, so the block ends in the middle of the set.
  shortBlock.chunk.resize(12);
  fxp::Program longBlock = ourProgram(values, "Long");
  // Keeps the 40 bytes of the block and adds four of 0xFF, which would read as NaN if they were
  // taken for an eleventh value.
  longBlock.chunk.resize(44, 0xFF);
  fxp::Program parameterList = ourProgram(values, "List");
  // Turns the preset from a state block into a plain list of values; the 1.25 in it also takes
  // this form outside 0 to 1.
  parameterList.opaque = false;
  parameterList.params = {0.2f, 0.4f, 1.25f, 0.6f, 0.8f, 0.1f, 0.3f, 0.5f, 0.7f, 0.9f};
  fxp::Program shortList = parameterList;
  // The count and the list shrink together, so the file agrees with itself and disagrees only with
  // the ten parameters of the plug-in.
  shortList.numParams = 9;
  shortList.params.resize(9);
  fxp::Program another = ourProgram(values, "Theirs");
  another.pluginId = 0x61626364;
  const struct {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"our state block", fxp::write(ourProgram(values, "Warm"))},
      {"a name longer than a program name is kept", fxp::write(renamed)},
      {"another version's", fxp::write(otherVersion)},
      {"values outside 0 to 1", fxp::write(outOfRange)},
      {"a value that is not a number", fxp::write(notANumber)},
      {"a short state block", fxp::write(shortBlock)},
      {"a longer state block", fxp::write(longBlock)},
      {"parameter values", fxp::write(parameterList)},
      {"too few parameter values", fxp::write(shortList)},
      {"another plug-in's", fxp::write(another)},
      {"no preset file", {'n', 'o', 'n', 'e'}},
  };
  const fs::path folder = fs::temp_directory_path() / "tarnwick-builtin-presets";
  // An existing folder is no error, so one left by a run that stopped before the clean-up does not
  // get in the way.
  fs::create_directories(folder);
  // Both plug-ins load from this one path, so a message that included it would still be the same
  // for both.
  const std::string path = (folder / "case.fxp").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path, c.file);
    Pair p;
    ASSERT_TRUE(p);
    const PresetLoad b = loadInto(*p.builtin, path), v = loadInto(*p.vst2, path);
    EXPECT_EQ(b.loaded, v.loaded);
    EXPECT_EQ(b.error, v.error);
    EXPECT_EQ(b.note, v.note);
    EXPECT_EQ(b.warnings, v.warnings);
    // Checked for refused files too: after a refusal both must hold the same state, not merely
    // give the same error.
    EXPECT_EQ(presetOf(*p.builtin), presetOf(*p.vst2));
    EXPECT_EQ(firstDifference(renderBytes(*p.builtin, kShortRender),
                              renderBytes(*p.vst2, kShortRender), 4),
              "");
  }
  fs::remove_all(folder);
}

// A preset either one saves loads into the other and comes back as the same
// file, with the same sound.
TEST(BuiltinPluginTest, PresetsMoveBetweenTheBuiltinAndOurVst2Build) {
  // A folder name of its own keeps this test's clean-up away from the files of the preset test
  // above if the two run at once.
  const fs::path folder = fs::temp_directory_path() / "tarnwick-builtin-cross";
  fs::create_directories(folder);
  const std::string path = (folder / "saved.fxp").string();
  for (bool fromBuiltin : {true, false}) {
    SCOPED_TRACE(fromBuiltin ? "saved by the builtin" : "saved by the VST 2.4 build");
    std::unique_ptr<Plugin> saver = fromBuiltin ? openBuiltinPlugin() : ourVst2();
    ASSERT_TRUE(saver);
    // Ten different values from 0.05 to 0.86, so a value lost or moved to another parameter
    // changes the file.
    for (int32_t i = 0; i < saver->parameterCount(); ++i) saver->setParameter(i, 0.05 + 0.09 * i);
    const std::vector<uint8_t> saved = presetOf(*saver);
    writeFile(path, saved);
    std::unique_ptr<Plugin> loader = fromBuiltin ? ourVst2() : openBuiltinPlugin();
    ASSERT_TRUE(loader);
    const PresetLoad loaded = loadInto(*loader, path);
    ASSERT_TRUE(loaded.loaded) << loaded.error;
    EXPECT_EQ(loaded.note, "");
    EXPECT_EQ(presetOf(*loader), saved);
    // The saver itself, made again, with the file loaded.
    std::unique_ptr<Plugin> again = fromBuiltin ? openBuiltinPlugin() : ourVst2();
    // This instance gets its values from the file alone, as the loader did, so the two renders
    // start from the same point and neither depends on the setParameter() calls made on the saver.
    ASSERT_TRUE(loadInto(*again, path).loaded);
    EXPECT_EQ(
        firstDifference(renderBytes(*loader, kShortRender), renderBytes(*again, kShortRender), 4),
        "");
  }
  fs::remove_all(folder);
}

// The unit each format shows after a value: none for any of ours, in every
// format that hosts us; a peer's where it gives one.
TEST(ParameterLabelTest, EachFormatGivesThePluginsUnit) {
  // The VST 2.4 build is always tested; the other formats join when the build defines their names.
  // The LV2 path is used as given, the others are looked up beside the test.
  std::vector<std::string> paths = {besideTest(TARNWICK_PLUGIN_FILE_NAME)};
#ifdef TARNWICK_VST3_BUNDLE_FROM_BIN
  paths.push_back(besideTest(TARNWICK_VST3_BUNDLE_FROM_BIN));
#endif
#ifdef TARNWICK_CLAP_FILE_NAME
  paths.push_back(besideTest(TARNWICK_CLAP_FILE_NAME));
#endif
#ifdef TARNWICK_LV2_BUNDLE
  paths.push_back(TARNWICK_LV2_BUNDLE);
#endif
  std::unique_ptr<Plugin> builtin = openBuiltinPlugin();
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::unique_ptr<Plugin> plugin = openOrFail(path);
    // openOrFail() has already recorded the failure, so the remaining formats can still be
    // checked.
    if (!plugin) continue;
    // Must hold before the loop, which uses the builtin's count to index the other plug-in.
    ASSERT_EQ(plugin->parameterCount(), builtin->parameterCount());
    for (int32_t i = 0; i < builtin->parameterCount(); ++i) {
      EXPECT_EQ(plugin->parameterName(i), builtin->parameterName(i));
      EXPECT_EQ(plugin->parameterLabel(i), builtin->parameterLabel(i)) << i;
    }
  }
  // A VST 2.4 plug-in's label as it writes it, and a Debian peer's units in
  // VST 2.4 and LV2 where they are installed.
  std::unique_ptr<Plugin> faulty = openOrFail(besideTest(TARNWICK_FAULTY_PLUGIN_FILE_NAME));
  ASSERT_TRUE(faulty);
  EXPECT_EQ(faulty->parameterLabel(0), "");
  // The escape ends at B5, since s is no hexadecimal digit, which makes two bytes. The byte 0xB5
  // alone is not valid UTF-8, so this pins that the label arrives exactly as the plug-in wrote it.
  EXPECT_EQ(faulty->parameterLabel(1), "\xB5s");
  const struct {
    const char* path;
    int32_t index;
    const char* label;
  } peers[] = {
      {"/usr/lib/vst/3BandEQ-vst.so", 0, "dB"},
      {"http://gareus.org/oss/lv2/balance", 0, "dB"},
  };
  for (const auto& peer : peers) {
    // The LV2 entry is a URI and not a file, so the existence check applies to the other entry
    // only; an LV2 peer that is absent is noticed when opening it fails.
    if (std::string(peer.path).rfind("http", 0) != 0 && !fs::exists(peer.path)) continue;
    std::string error;
    // Calls openPlugin() directly because openOrFail() would turn a peer that is not installed
    // into a test failure.
    std::unique_ptr<Plugin> plugin = openPlugin(peer.path, error);
    if (!plugin) continue;  // not installed
    EXPECT_EQ(plugin->parameterLabel(peer.index), peer.label) << peer.path;
  }
}

}  // namespace
}  // namespace tarnwick::host
