// The bundle rendering a file in a real LV2 host, the command-line tool that
// applies a plug-in to a WAV file: what it writes is, sample for sample, the
// processor's 32-bit output for the same input, parameters and noise states.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/lv2/lv2_ports.h"
#include "lv2_test_support.h"
#include "core/identity.h"
#include "core/parameter_table.h"

namespace tarnwick::testing {
namespace {

bool writeWav(const std::string& path, const StereoBuffer<float>& signal, int sampleRate) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  std::vector<float> interleaved;
  for (size_t i = 0; i < signal.frames(); ++i) {
    interleaved.push_back(signal.left[i]);
    interleaved.push_back(signal.right[i]);
  }
  const sf_count_t written =
      sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(signal.frames()));
  return sf_close(file) == 0 && written == static_cast<sf_count_t>(signal.frames());
}

// Reads a two-channel 32-bit float file, as it is, without any scaling.
bool readWav(const std::string& path, StereoBuffer<float>& signal, SF_INFO& info) {
  info = SF_INFO{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return false;
  if (info.channels != 2 || (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT) {
    sf_close(file);
    return false;
  }
  std::vector<float> interleaved(static_cast<size_t>(info.frames) * 2);
  const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  signal.left.clear();
  signal.right.clear();
  for (sf_count_t i = 0; i < read; ++i) {
    signal.left.push_back(interleaved[2 * i]);
    signal.right.push_back(interleaved[2 * i + 1]);
  }
  return read == info.frames;
}

struct RenderCase {
  const char* what;
  int sampleRate;
  dsp::ParameterValues params;
};

void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.what; }

class Lv2ApplyTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(Lv2ApplyTest, RendersTheProcessorsOutputSampleForSample) {
  if (std::string(TARNWICK_LV2APPLY).empty()) GTEST_SKIP() << "lv2apply (lilv-utils) not found";
  const RenderCase& c = GetParam();
  const std::string stem =
      ::testing::TempDir() + "lv2_apply_" + c.what + "_" + std::to_string(getpid());
  const std::string inPath = stem + "_in.wav";
  const std::string outPath = stem + "_out.wav";
  const StereoBuffer<float> input = testSignal(9000);
  ASSERT_TRUE(writeWav(inPath, input, c.sampleRate));

  // Every control on the command line, each value written so it reads back
  // as the same float.
  std::string command =
      shellQuoted(TARNWICK_LV2APPLY) + " -i " + shellQuoted(inPath) + " -o " + shellQuoted(outPath);
  for (int i = 0; i < core::kParameterCount; ++i) {
    char value[32];
    std::snprintf(value, sizeof value, "%.9g", static_cast<double>(c.params[i]));
    command += " -c " + lv2::controlSymbol(core::kParameterTable[i].name) + " " + value;
  }
  command += " " + std::string(core::kLv2Uri);
  const CommandResult result = runWithBundle(command);
  ASSERT_EQ(result.status, 0) << command << "\n" << result.err;
  EXPECT_EQ(result.err, "");

  StereoBuffer<float> rendered;
  SF_INFO info;
  ASSERT_TRUE(readWav(outPath, rendered, info)) << "no two-channel float output in " << outPath;
  EXPECT_EQ(info.samplerate, c.sampleRate);
  ASSERT_EQ(rendered.frames(), input.frames());

  // The tool is a fresh process, so its C library generator starts from its
  // initial state, which is the one seed 1 gives.
  std::srand(1);
  const StereoBuffer<float> expected =
      referenceOutput(input, static_cast<float>(c.sampleRate), c.params);
  const long at = firstDifference(rendered, expected);
  EXPECT_EQ(at, -1) << "first difference at frame " << at << ": " << rendered.left[at] << " "
                    << rendered.right[at] << " against " << expected.left[at] << " "
                    << expected.right[at];
  std::remove(inPath.c_str());
  std::remove(outPath.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lv2ApplyTest,
    ::testing::Values(RenderCase{"mixed48k",
                                 48000,
                                 {0.2f, 0.9f, 0.0f, 1.0f, 0.35f, 0.5f, 0.75f, 0.1f, 0.6f, 0.45f}},
                      RenderCase{"outOfRange44k",
                                 44100,
                                 {1.7f, -0.3f, 0.5f, 0.5f, 0.05f, 3.0f, 0.5f, 0.5f, 0.9f, -2.0f}}),
    [](const ::testing::TestParamInfo<RenderCase>& info) { return info.param.what; });

}  // namespace
}  // namespace tarnwick::testing
