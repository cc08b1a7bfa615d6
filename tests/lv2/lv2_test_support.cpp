/*
 * Gives the LV2 tests their two ways into the built bundle, plus the data to judge it by.
 * loadDescriptor opens the module inside the test process, while runWithBundle starts command-line
 * tools that find the bundle through LV2_PATH. testSignal makes the input, and referenceOutput
 * runs it through a processor built directly, without the plug-in around it.
 */
#include "lv2_test_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/module.h"
#include "tests/support/processor_run.h"
#include "tests/support/random_source.h"

namespace tarnwick::testing {

const LV2_Descriptor* loadDescriptor(uint32_t index, std::string* error) {
  static std::string loadError;
  // Initialised after loadError, which it fills, and only on the first call. A failed opening is
  // therefore not retried, and later calls report the same error.
  static void* const module = host::openModule(TARNWICK_LV2_MODULE, loadError);
  if (!module) {
    if (error) *error = loadError;
    return nullptr;
  }
  using DescriptorFunction = const LV2_Descriptor* (*)(uint32_t);
  void* symbol = host::moduleSymbol(module, "lv2_descriptor");
  DescriptorFunction function;
  static_assert(sizeof function == sizeof symbol, "function and data pointers differ");
  // Copies the bytes because standard C++ does not guarantee a cast from an object pointer to a
  // function pointer.
  std::memcpy(&function, &symbol, sizeof function);
  if (!function) {
    if (error) *error = "no lv2_descriptor in " TARNWICK_LV2_MODULE;
    return nullptr;
  }
  return function(index);
}

StereoBuffer<float> testSignal(size_t frames) {
  StereoBuffer<float> signal(frames);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i);
    float left = 0.0f;
    float right = 0.0f;
    // Segments of 512 frames repeat every 2048. Frame 1500 gives 1500 / 512 = 2, the loud segment,
    // so signals of 1024 frames or fewer never go beyond full scale.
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

StereoBuffer<float> referenceOutput(const StereoBuffer<float>& input, float sampleRate,
                                    const dsp::ParameterValues& params) {
  // A new processor draws its noise states on each call, so callers must reseed with std::srand to
  // match a plug-in instance.
  dsp::Processor processor(&drawFromCLibrary);
  return processWhole(processor, input, sampleRate, params);
}

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

CommandResult runWithBundle(const std::string& command) {
  // CTest runs the tests as parallel processes, so each has a file of its own.
  const std::string errPath =
      ::testing::TempDir() + "lv2_command_stderr_" + std::to_string(getpid()) + ".txt";
  // Both the variable and the redirection apply to one simple command, so a pipeline or list would
  // be only partly covered. popen carries just one stream, hence the file for stderr.
  const std::string full =
      "LV2_PATH=" + shellQuoted(TARNWICK_LV2_PATH) + " " + command + " 2>" + shellQuoted(errPath);
  CommandResult result{-1, "", ""};
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = pclose(pipe);
  // A command ended by a signal has no exit status and gives -1, as a failed popen does.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errPath);
  std::ostringstream text;
  text << err.rdbuf();
  result.err = text.str();
  std::remove(errPath.c_str());
  return result;
}

}  // namespace tarnwick::testing
