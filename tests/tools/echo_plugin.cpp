// A stereo echo: each channel's input plus its own output of kDelay frames
// before at half the level, so that what it is given dies away by 6 dB each
// kDelay frames once the input is silent. Two parameters: "Level", the output
// gain (twice the value: 0.5 is unity), and "Tail", what effGetTailSize
// answers (the value times 100000, rounded: 0 is no answer, 0.00001 gives 1,
// "no tail", 0.01 gives 1000 frames).
#include <array>
#include <cmath>
#include <cstdio>
#include <new>

#include "tests/support/test_plugin.h"
#include "vst2/aeffect.h"

namespace {

using namespace vst;
namespace test_plugin = tarnwick::testing::test_plugin;

constexpr int kDelay = 2000;

struct Echo {
  float parameters[2] = {0.5f, 0.0f};  // Level, Tail
  std::array<std::array<double, kDelay>, 2> delayed{};
  int position = 0;
};

Echo& echoOf(AEffect* e) { return *static_cast<Echo*>(e->object); }

VstIntPtr VSTCALLBACK dispatcher(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr,
                                 float) {
  VstIntPtr answer = 0;
  if (test_plugin::answerIdentity(opcode, ptr, "Echo", kPlugCategEffect, answer)) return answer;
  Echo& echo = echoOf(e);
  switch (opcode) {
    case effGetParamName:
      vst_strncpy(static_cast<char*>(ptr), index == 0 ? "Level" : "Tail", kVstMaxParamStrLen);
      return 0;
    case effGetParamDisplay:
      std::snprintf(static_cast<char*>(ptr), kVstMaxParamStrLen, "%d",
                    static_cast<int>(echo.parameters[index == 0 ? 0 : 1] * 1000));
      return 0;
    case effGetTailSize:
      return static_cast<VstIntPtr>(std::lround(double(echo.parameters[1]) * 100000.0));
    case effClose:
      delete &echo;
      delete e;
      return 0;
    default:
      return 0;
  }
}

template <typename Sample>
void VSTCALLBACK echo(AEffect* e, Sample** in, Sample** out, VstInt32 frames) {
  Echo& state = echoOf(e);
  const double gain = 2.0 * double(state.parameters[0]);
  int position = state.position;
  for (int c = 0; c < 2; ++c) {
    position = state.position;
    for (VstInt32 i = 0; i < frames; ++i) {
      double& delayed = state.delayed[static_cast<size_t>(c)][static_cast<size_t>(position)];
      const double sum = double(in[c][i]) + 0.5 * delayed;
      delayed = sum;
      out[c][i] = static_cast<Sample>(gain * sum);
      position = position + 1 == kDelay ? 0 : position + 1;
    }
  }
  state.position = position;
}

}  // namespace

extern "C" TARNWICK_TEST_PLUGIN_EXPORT AEffect* VSTCALLBACK
VSTPluginMain(audioMasterCallback host) {
  if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  AEffect* e = new (std::nothrow) AEffect();
  Echo* state = new (std::nothrow) Echo();
  if (!e || !state) {
    delete e;
    delete state;
    return nullptr;
  }
  test_plugin::startRecord(*e, state, fourCharCode('e', 'c', 'h', 'o'));
  e->dispatcher = dispatcher;
  e->setParameter = test_plugin::setParameter<Echo>;
  e->getParameter = test_plugin::getParameter<Echo>;
  e->numParams = 2;
  e->numInputs = 2;
  e->numOutputs = 2;
  e->flags = effFlagsCanReplacing | effFlagsCanDoubleReplacing;
  e->processReplacing = echo<float>;
  e->processDoubleReplacing = echo<double>;
  return e;
}
