// A plug-in that crashes or hangs on cue, for renders that must survive it.
// It halves its input and adds a faint noise from a generator of its own,
// seeded from the C library's rand() when the instance is made, so that a
// file's bytes tell whether its instance was made as a single render makes
// it. The cues:
//
//  - in what it processes: a left-channel sample of exactly 0.125 writes
//    through a null pointer, 0.25 aborts, 0.375 throws a C++ exception,
//    0.5 hangs, each in the call that meets it;
//  - its parameter "fault": 0.2 the null write, 0.4 the abort, 0.6 the
//    exception, 0.8 the hang, in its first processing call, or with "where"
//    at 1 in the dispatcher when it is started (set-up);
//  - the environment variable UNRULY_AT_LOAD, "crash" or "hang", when an
//    instance is asked for.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>

#include "tests/support/test_plugin.h"
#include "vst2/aeffect.h"

namespace {

using namespace vst;

enum Fault { kNone, kNullWrite, kAbort, kThrow, kHang };
enum Param { kFault, kWhere, kParams };
constexpr const char* kParamNames[kParams] = {"fault", "where"};

struct Unruly {
  AEffect effect;
  float parameters[kParams] = {0.0f, 0.0f};
  uint32_t noise = 0;
  bool processed = false;
};

Unruly* self(AEffect* e) { return static_cast<Unruly*>(e->object); }

void commit(Fault fault) {
  static volatile int* volatile nowhere = nullptr;
  switch (fault) {
    case kNullWrite:
      *nowhere = 1;
      break;
    case kAbort:
      std::abort();
    case kThrow:
      throw std::runtime_error("unruly plug-in: thrown on cue");
    case kHang:
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    case kNone:
      break;
  }
}

Fault parameterFault(const Unruly* u) {
  const float v = u->parameters[kFault];
  return v < 0.1f ? kNone : v < 0.3f ? kNullWrite : v < 0.5f ? kAbort : v < 0.7f ? kThrow : kHang;
}

Fault markerFault(float sample) {
  return sample == 0.125f   ? kNullWrite
         : sample == 0.25f  ? kAbort
         : sample == 0.375f ? kThrow
         : sample == 0.5f   ? kHang
                            : kNone;
}

VstIntPtr VSTCALLBACK dispatcher(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                 void* ptr, float) {
  Unruly* u = self(e);
  char* text = static_cast<char*>(ptr);
  const bool validIndex = index >= 0 && index < kParams;
  VstIntPtr answer = 0;
  if (tarnwick::testing::test_plugin::answerIdentity(opcode, ptr, "Unruly", kPlugCategEffect,
                                                     answer))
    return answer;
  switch (opcode) {
    case effClose:
      delete u;
      return 1;
    case effMainsChanged:
      if (value != 0 && u->parameters[kWhere] >= 0.5f) commit(parameterFault(u));
      return 0;
    case effGetParamName:
      if (validIndex) vst_strncpy(text, kParamNames[index], kVstMaxParamStrLen);
      return 0;
    case effGetParamLabel:
      if (validIndex) text[0] = '\0';
      return 0;
    case effGetParamDisplay:
      if (validIndex) vst_strncpy(text, "0", kVstMaxParamStrLen);
      return 0;
    default:
      return 0;
  }
}

void VSTCALLBACK setParameter(AEffect* e, VstInt32 index, float value) {
  if (index >= 0 && index < kParams) self(e)->parameters[index] = value;
}

float VSTCALLBACK getParameter(AEffect* e, VstInt32 index) {
  return index >= 0 && index < kParams ? self(e)->parameters[index] : 0.0f;
}

void VSTCALLBACK processReplacing(AEffect* e, float** in, float** out, VstInt32 frames) {
  Unruly* u = self(e);
  if (!u->processed && u->parameters[kWhere] < 0.5f) commit(parameterFault(u));
  u->processed = true;
  for (VstInt32 i = 0; i < frames; ++i) commit(markerFault(in[0][i]));
  for (int c = 0; c < 2; ++c)
    for (VstInt32 i = 0; i < frames; ++i) {
      u->noise = u->noise * 1664525u + 1013904223u;
      out[c][i] = 0.5f * in[c][i] + static_cast<float>(u->noise >> 8) * 1e-10f;
    }
}

}  // namespace

extern "C" TARNWICK_TEST_PLUGIN_EXPORT AEffect* VSTCALLBACK
VSTPluginMain(audioMasterCallback host) {
  if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  if (const char* atLoad = std::getenv("UNRULY_AT_LOAD")) {
    if (std::strcmp(atLoad, "crash") == 0) commit(kNullWrite);
    if (std::strcmp(atLoad, "hang") == 0) commit(kHang);
  }
  Unruly* u = new (std::nothrow) Unruly();
  if (!u) return nullptr;
  u->noise = static_cast<uint32_t>(std::rand());
  AEffect& e = u->effect;
  tarnwick::testing::test_plugin::startRecord(e, u, fourCharCode('u', 'n', 'r', 'y'));
  e.dispatcher = dispatcher;
  e.setParameter = setParameter;
  e.getParameter = getParameter;
  e.numParams = kParams;
  e.numInputs = 2;
  e.numOutputs = 2;
  e.flags = effFlagsCanReplacing;
  e.processReplacing = processReplacing;
  return &e;
}
