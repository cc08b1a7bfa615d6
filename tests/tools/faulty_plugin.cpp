// A plug-in with known faults, for the validator to find: a parameter name
// longer than its buffer, a state restore that reads past a short block, a
// filter that NaN or infinite input poisons for good, and a write past the end of blocks
// of 7 frames. Everything else it does by the book, but for a label in
// Latin-1, as old plug-ins write them, which is not UTF-8. It exports its entry
// point under the old name main only.
#include <cmath>
#include <cstring>
#include <new>

#include "tests/support/test_plugin.h"
#include "vst2/aeffect.h"

namespace {

using namespace vst;

constexpr VstInt32 kParams = 2;

struct Faulty {
  AEffect effect;
  float parameters[kParams] = {0.5f, 0.5f};
  float stateBlock[kParams];
  double memory[2] = {0.0, 0.0};  // a one-pole filter per channel
};

Faulty* self(AEffect* e) { return static_cast<Faulty*>(e->object); }

VstIntPtr VSTCALLBACK dispatcher(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                 void* ptr, float) {
  Faulty* f = self(e);
  char* text = static_cast<char*>(ptr);
  const bool validIndex = index >= 0 && index < kParams;
  VstIntPtr answer = 0;
  if (tarnwick::testing::test_plugin::answerIdentity(opcode, ptr, "Faulty", kPlugCategEffect,
                                                     answer))
    return answer;
  switch (opcode) {
    case effClose:
      delete f;
      return 1;
    case effGetParamName:
      if (validIndex) std::strcpy(text, index == 0 ? "NameTooLong!" : "Gain");
      return 0;
    case effGetParamLabel:
      if (validIndex) std::strcpy(text, index == 1 ? "\xB5s" : "");  // "µs"
      return 0;
    case effGetParamDisplay:
      if (validIndex)
        vst_strncpy(text, f->parameters[index] < 0.5f ? "low" : "high", kVstMaxParamStrLen);
      return 0;
    case effGetChunk:
      std::memcpy(f->stateBlock, f->parameters, sizeof f->parameters);
      *static_cast<void**>(ptr) = f->stateBlock;
      return sizeof f->stateBlock;
    case effSetChunk: {
      // The fault: the size is not consulted.
      float restored[kParams];
      std::memcpy(restored, ptr, sizeof restored);
      (void)value;
      for (VstInt32 i = 0; i < kParams; ++i)
        f->parameters[i] = restored[i] >= 0.0f && restored[i] <= 1.0f ? restored[i] : 0.5f;
      return 0;
    }
    default:
      return 0;
  }
}

void VSTCALLBACK processReplacing(AEffect* e, float** in, float** out, VstInt32 frames) {
  Faulty* f = self(e);
  const double gain = f->parameters[1];
  for (int c = 0; c < 2; ++c)
    for (VstInt32 i = 0; i < frames; ++i) {
      // Not a number once is not a number for ever.
      f->memory[c] = 0.5 * f->memory[c] + 0.5 * in[c][i];
      out[c][i] = static_cast<float>(gain * f->memory[c]);
    }
  if (frames == 7) out[0][7] = 0.0f;  // the fault: one past the end
}

}  // namespace

// The entry point, exported as main: under that name by the assembler label
// on Linux, and by the module definition file on Windows.
extern "C" AEffect* VSTCALLBACK faultyEntry(audioMasterCallback host)
#ifndef _WIN32
    __asm__("main") __attribute__((visibility("default")))
#endif
    ;

extern "C" AEffect* VSTCALLBACK faultyEntry(audioMasterCallback host) {
  if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  Faulty* f = new (std::nothrow) Faulty();
  if (!f) return nullptr;
  AEffect& e = f->effect;
  tarnwick::testing::test_plugin::startRecord(e, f, fourCharCode('f', 'l', 't', 'y'));
  e.dispatcher = dispatcher;
  e.setParameter = tarnwick::testing::test_plugin::setParameter<Faulty>;
  e.getParameter = tarnwick::testing::test_plugin::getParameter<Faulty>;
  e.numParams = kParams;
  e.numInputs = 2;
  e.numOutputs = 2;
  e.flags = effFlagsCanReplacing | effFlagsProgramChunks;
  e.processReplacing = processReplacing;
  return &e;
}
