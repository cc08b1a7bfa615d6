// VST 2.4 plug-ins whose curves are known exactly, for the pictures' tests:
// one source built once per variant, each a memoryless function of the
// sample on both channels.
//
//  - PASS: the input unchanged;
//  - MINUS6DB: the input 6 dB down;
//  - CLIP12: the input clipped hard at -12 dBFS (a sine's peak there).
#include <cmath>
#include <new>

#include "tests/support/test_plugin.h"
#include "vst2/aeffect.h"

namespace {

using namespace vst;

#if defined(FIXTURE_PASS)
constexpr const char* kName = "Picture Pass";
float transfer(float x) { return x; }
#elif defined(FIXTURE_MINUS6DB)
constexpr const char* kName = "Picture -6 dB";
const float kGain = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
float transfer(float x) { return x * kGain; }
#elif defined(FIXTURE_CLIP12)
constexpr const char* kName = "Picture Clip -12 dBFS";
const float kCeiling = static_cast<float>(std::pow(10.0, -12.0 / 20.0));
float transfer(float x) { return x > kCeiling ? kCeiling : x < -kCeiling ? -kCeiling : x; }
#else
#error "the build names the variant"
#endif

VstIntPtr VSTCALLBACK dispatcher(AEffect* e, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr,
                                 float) {
  VstIntPtr answer = 0;
  if (tarnwick::testing::test_plugin::answerIdentity(opcode, ptr, kName, kPlugCategEffect, answer))
    return answer;
  if (opcode == effClose) delete e;
  return opcode == effClose ? 1 : 0;
}

void VSTCALLBACK processReplacing(AEffect*, float** in, float** out, VstInt32 frames) {
  for (int c = 0; c < 2; ++c)
    for (VstInt32 i = 0; i < frames; ++i) out[c][i] = transfer(in[c][i]);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTCALLBACK
VSTPluginMain(audioMasterCallback host) {
  if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  AEffect* e = new (std::nothrow) AEffect();
  if (!e) return nullptr;
  tarnwick::testing::test_plugin::startRecord(*e, nullptr, fourCharCode('p', 'i', 'c', 't'));
  e->dispatcher = dispatcher;
  e->numInputs = 2;
  e->numOutputs = 2;
  e->flags = effFlagsCanReplacing;
  e->processReplacing = processReplacing;
  return e;
}
