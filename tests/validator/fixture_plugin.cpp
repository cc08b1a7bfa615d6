// A tiny VST 2.4 plug-in that does everything by the book, built in several
// variants (see CMakeLists.txt) that each show the validator one kind of
// plug-in it must judge on what it is:
//
//   FIXTURE_PARAMETERS, FIXTURE_PROGRAMS  how many of each (default 2 and 1)
//   FIXTURE_INPUTS                        input channels (default 2; two outputs)
//   FIXTURE_CATEGORY, FIXTURE_FLAGS       the category it reports and extra record flags
//   FIXTURE_SOUND                         0 passes its input through, 1 makes noise of
//                                         its own (each instance different), 2 a tone
//                                         (every instance the same)
//   FIXTURE_SHARES_INPUT                  1: adds half the last finite input sample
//                                         any instance was given (one value for all)
//   FIXTURE_CRASHES_ON                    a request code it crashes on (default none)
//   FIXTURE_HANGS_ON                      a request code it never comes back from
//   FIXTURE_HANGS_AT_LOAD                 1: never comes back from loading (a static
//                                         object's construction); 2: from its entry point
//   FIXTURE_CRASHES_AT_LOAD               1: crashes while loading
//   FIXTURE_CONTROL_TEXTS                 1: its name and parameter names hold escape
//                                         sequences and control characters, and UTF-8
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "tests/support/test_plugin.h"
#include "vst2/aeffect.h"

#ifndef FIXTURE_PARAMETERS
#define FIXTURE_PARAMETERS 2
#endif
#ifndef FIXTURE_PROGRAMS
#define FIXTURE_PROGRAMS 1
#endif
#ifndef FIXTURE_INPUTS
#define FIXTURE_INPUTS 2
#endif
#ifndef FIXTURE_CATEGORY
#define FIXTURE_CATEGORY kPlugCategEffect
#endif
#ifndef FIXTURE_FLAGS
#define FIXTURE_FLAGS 0
#endif
#ifndef FIXTURE_SOUND
#define FIXTURE_SOUND 0
#endif
#ifndef FIXTURE_SHARES_INPUT
#define FIXTURE_SHARES_INPUT 0
#endif
#ifndef FIXTURE_CRASHES_ON
#define FIXTURE_CRASHES_ON (-1)
#endif
#ifndef FIXTURE_HANGS_ON
#define FIXTURE_HANGS_ON (-1)
#endif
#ifndef FIXTURE_HANGS_AT_LOAD
#define FIXTURE_HANGS_AT_LOAD 0
#endif
#ifndef FIXTURE_CRASHES_AT_LOAD
#define FIXTURE_CRASHES_AT_LOAD 0
#endif
// A clear screen, a window title set, a bell, a C1 control and text in UTF-8.
#if FIXTURE_CONTROL_TEXTS
#define FIXTURE_NAME "\x1b[2J\x1b]0;T\x07\xc2\x9b\xc3\x89t\xc3\xa9"
#define FIXTURE_PARAMETER_NAME "\x1b[1mP%d"
#else
#define FIXTURE_NAME "Fixture"
#define FIXTURE_PARAMETER_NAME "P%d"
#endif

namespace {

using namespace vst;

constexpr VstInt32 kParameters = FIXTURE_PARAMETERS;
constexpr VstInt32 kPrograms = FIXTURE_PROGRAMS;
constexpr VstInt32 kInputs = FIXTURE_INPUTS;
constexpr VstInt32 kOutputs = 2;

std::atomic<uint32_t> gInstances{0};
std::atomic<float> gLastInput{0.0f};

struct Fixture {
  AEffect effect;
  float parameters[kParameters];
  VstInt32 program = 0;
  char programName[kVstMaxProgNameLen + 1] = "Default";
  double sampleRate = 44100;
  double phase = 0;
  uint32_t noise = 0;
};

Fixture* self(AEffect* e) { return static_cast<Fixture*>(e->object); }

// Ends the process as a bad memory access does, without one: the sanitizers
// would stop at a real one before the validator saw the crash.
void crash() {
#if defined(_WIN32)
  RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
#else
  raise(SIGSEGV);
#endif
}

[[noreturn]] void hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

#if FIXTURE_HANGS_AT_LOAD == 1 || FIXTURE_CRASHES_AT_LOAD
struct FailsAtLoad {
  FailsAtLoad() { FIXTURE_CRASHES_AT_LOAD ? crash() : hang(); }
} gFailsAtLoad;
#endif

VstIntPtr VSTCALLBACK dispatcher(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                 void* ptr, float opt) {
  Fixture* f = self(e);
  char* text = static_cast<char*>(ptr);
  const bool parameter = index >= 0 && index < kParameters;
  if (FIXTURE_CRASHES_ON >= 0 && opcode == FIXTURE_CRASHES_ON) crash();
  if (FIXTURE_HANGS_ON >= 0 && opcode == FIXTURE_HANGS_ON) hang();
  VstIntPtr answer = 0;
  if (tarnwick::testing::test_plugin::answerIdentity(opcode, ptr, FIXTURE_NAME, FIXTURE_CATEGORY,
                                                     answer))
    return answer;
  switch (opcode) {
    case effClose:
      delete f;
      return 1;
    case effSetProgram:
      if (value >= 0 && value < kPrograms) f->program = static_cast<VstInt32>(value);
      return 0;
    case effGetProgram:
      return f->program;
    case effSetProgramName:
      vst_strncpy(f->programName, text, kVstMaxProgNameLen);
      return 0;
    case effGetProgramName:
      vst_strncpy(text, f->programName, kVstMaxProgNameLen);
      return 0;
    case effGetProgramNameIndexed:
      if (index < 0 || index >= kPrograms) return 0;
      std::snprintf(text, kVstMaxProgNameLen + 1, "Program %d", static_cast<int>(index));
      return 1;
    case effGetParamName:
      if (parameter)
        std::snprintf(text, kVstMaxParamStrLen + 1, FIXTURE_PARAMETER_NAME,
                      static_cast<int>(index));
      return 0;
    case effGetParamLabel:
      if (parameter) text[0] = '\0';
      return 0;
    case effGetParamDisplay:
      if (parameter) std::snprintf(text, kVstMaxParamStrLen + 1, "%.3f", f->parameters[index]);
      return 0;
    case effSetSampleRate:
      if (opt > 0 && std::isfinite(opt)) f->sampleRate = opt;
      return 0;
    default:
      return 0;
  }
}

float ownSound(Fixture* f) {
  if (FIXTURE_SOUND == 1) {
    f->noise ^= f->noise << 13;
    f->noise ^= f->noise >> 17;
    f->noise ^= f->noise << 5;
    return static_cast<float>(f->noise * 0x1.0p-32 - 0.5);
  }
  if (FIXTURE_SOUND == 2) {
    const double value = 0.25 * std::sin(f->phase);
    f->phase = std::fmod(f->phase + 6.283185307179586 * 220.0 / f->sampleRate, 6.283185307179586);
    return static_cast<float>(value);
  }
  return 0.0f;
}

void VSTCALLBACK processReplacing(AEffect* e, float** in, float** out, VstInt32 frames) {
  Fixture* f = self(e);
  for (VstInt32 i = 0; i < frames; ++i) {
    const float first = kInputs > 0 ? in[0][i] : 0.0f;
    const float second = kInputs > 1 ? in[1][i] : first;
    const float sound = ownSound(f) + (FIXTURE_SHARES_INPUT ? 0.5f * gLastInput.load() : 0.0f);
    if (FIXTURE_SHARES_INPUT && std::isfinite(first)) gLastInput = first;
    out[0][i] = FIXTURE_SOUND == 0 ? first : sound;
    out[1][i] = FIXTURE_SOUND == 0 ? second : sound;
  }
}

}  // namespace

extern "C" TARNWICK_TEST_PLUGIN_EXPORT AEffect* VSTCALLBACK
VSTPluginMain(audioMasterCallback host) {
  if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  if (FIXTURE_HANGS_AT_LOAD == 2) hang();
  Fixture* f = new (std::nothrow) Fixture();
  if (!f) return nullptr;
  for (float& p : f->parameters) p = 0.5f;
  f->noise = 0x9E3779B9u * ++gInstances;
  AEffect& e = f->effect;
  tarnwick::testing::test_plugin::startRecord(e, f, fourCharCode('f', 'i', 'x', 't'));
  e.dispatcher = dispatcher;
  e.setParameter = tarnwick::testing::test_plugin::setParameter<Fixture>;
  e.getParameter = tarnwick::testing::test_plugin::getParameter<Fixture>;
  e.numParams = kParameters;
  e.numPrograms = kPrograms;
  e.numInputs = kInputs;
  e.numOutputs = kOutputs;
  e.flags = effFlagsCanReplacing | FIXTURE_FLAGS;
  e.processReplacing = processReplacing;
  return &e;
}
