#include "lv2_test_support.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwick::testing {

const LV2_Descriptor* loadDescriptor(uint32_t index, std::string* error) {
  static void* const module = dlopen(TARNWICK_LV2_MODULE, RTLD_NOW | RTLD_LOCAL);
  static const std::string loadError = module ? "" : dlerror();
  if (!module) {
    if (error) *error = loadError;
    return nullptr;
  }
  using DescriptorFunction = const LV2_Descriptor* (*)(uint32_t);
  auto function = reinterpret_cast<DescriptorFunction>(dlsym(module, "lv2_descriptor"));
  if (!function) {
    if (error) *error = "no lv2_descriptor in " TARNWICK_LV2_MODULE;
    return nullptr;
  }
  return function(index);
}

StereoBuffer testSignal(size_t frames) {
  StereoBuffer signal;
  signal.left.resize(frames);
  signal.right.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i);
    float left = 0.0f;
    float right = 0.0f;
    switch ((i / 512) % 4) {
      case 0:  // silence: the guard replaces it with noise
        break;
      case 1:
        left = static_cast<float>(0.25 * std::sin(t * 0.031));
        right = static_cast<float>(0.02 * std::sin(t * 0.17));
        break;
      case 2:  // beyond full scale on the left, a step on the right
        left = static_cast<float>(1.6 * std::sin(t * 0.0071));
        right = (i % 64) < 32 ? 0.9f : -0.9f;
        break;
      default:
        left = static_cast<float>(0.8 * std::sin(t * 0.2) * std::sin(t * 0.001));
        right = static_cast<float>(0.5 * std::sin(t * 0.013));
        break;
    }
    signal.left[i] = left;
    signal.right[i] = right;
  }
  return signal;
}

StereoBuffer referenceOutput(const StereoBuffer& input, float sampleRate,
                             const dsp::ParameterValues& params) {
  dsp::Processor processor(+[] { return std::rand(); });
  StereoBuffer output;
  output.left.resize(input.frames());
  output.right.resize(input.frames());
  const float* in[2] = {input.left.data(), input.right.data()};
  float* out[2] = {output.left.data(), output.right.data()};
  processor.processReplacing(in, out, static_cast<int32_t>(input.frames()), sampleRate, params);
  return output;
}

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

CommandResult runWithBundle(const std::string& command) {
  // CTest runs the tests as parallel processes, so each has a file of its own.
  const std::string errPath =
      ::testing::TempDir() + "lv2_command_stderr_" + std::to_string(getpid()) + ".txt";
  const std::string full = "LV2_PATH=" + shellQuoted(TARNWICK_LV2_PATH) + " " + command +
                           " 2>" + shellQuoted(errPath);
  CommandResult result{-1, "", ""};
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errPath);
  std::ostringstream text;
  text << err.rdbuf();
  result.err = text.str();
  std::remove(errPath.c_str());
  return result;
}

long firstDifference(const StereoBuffer& a, const StereoBuffer& b) {
  if (a.frames() != b.frames()) return 0;
  for (size_t i = 0; i < a.frames(); ++i) {
    if (std::memcmp(&a.left[i], &b.left[i], sizeof(float)) != 0 ||
        std::memcmp(&a.right[i], &b.right[i], sizeof(float)) != 0) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

}  // namespace tarnwick::testing
