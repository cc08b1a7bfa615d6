// Plug-ins that do what a host must survive, for the tool's tests. Built twice:
//
//  - crashing_plugin: passes its input through until its third processing
//    call, and there dies the way its parameters ask ("segv", "bus", "abort"
//    or "fpe" set to 1), so that a render has written part of its output
//    when it crashes; or ("stall") waits there long enough to be interrupted;
//  - huge_plugin (HOSTILE_HUGE_PARAMETER_COUNT): announces 2^31 - 1
//    parameters and answers for every one of them;
//  - huge_channels_plugin (HOSTILE_HUGE_CHANNEL_COUNT): crashing_plugin
//    whose record claims 2^31 - 1 inputs and outputs;
//  - chatty_plugin (HOSTILE_CHATTY): crashing_plugin that also says on
//    standard output that it made an instance, as some plug-ins talk there;
//  - exiting_processing_plugin (HOSTILE_EXIT_WHILE_PROCESSING): calls
//    exit(0) in its third processing call, as a plug-in that takes itself
//    for the program may;
//  - exiting_plugin (HOSTILE_EXIT_AT_CREATION): ends the process with
//    exit(0) when asked for an instance, as a plug-in that gives up does;
//  - locale_plugin (HOSTILE_SETS_LOCALE): crashing_plugin that switches the
//    process to German number formats (decimal commas) when it makes an
//    instance, as plug-ins with a GTK or Qt user interface do; it refuses to
//    make one where that locale is not to be had, so that no test of it
//    passes without the comma;
//  - random_plugin (HOSTILE_DRAWS_RANDOM): adds noise drawn from the C
//    library's rand() while processing;
//  - nonfinite_plugin (HOSTILE_NONFINITE): puts out NaN on its left channel,
//    and on its right its input with an infinite first sample in every call.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <chrono>

#include "tests/support/test_plugin.h"
#include "vst2/aeffect.h"

namespace {

using namespace vst;

enum Crash { kSegv, kBus, kAbort, kFpe, kStall, kCrashCount };
constexpr const char* kCrashNames[kCrashCount] = {"segv", "bus", "abort", "fpe", "stall"};

#ifdef HOSTILE_HUGE_PARAMETER_COUNT
constexpr VstInt32 kParams = 0x7FFFFFFF;
#else
constexpr VstInt32 kParams = kCrashCount;
#endif

struct Hostile {
  AEffect effect;
  float crash[kCrashCount] = {};
  int blocks = 0;
};

Hostile* self(AEffect* e) { return static_cast<Hostile*>(e->object); }

// Each way is the real thing where the platform has it: the fault, the
// division and the abort come from the processor and the C library.
void die(int how) {
  static volatile int zero = 0, one = 1;
  static volatile int* volatile nowhere = nullptr;
  switch (how) {
    case kSegv:
      *nowhere = 1;
      break;
    case kFpe:
      zero = one / zero;
      break;
    case kStall:
      std::this_thread::sleep_for(std::chrono::seconds(10));
      return;
#ifdef SIGBUS
    case kBus:
      std::raise(SIGBUS);
      break;
#endif
    default:
      break;
  }
  std::abort();
}

VstIntPtr VSTCALLBACK dispatcher(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr,
                                 float) {
  Hostile* h = self(e);
  char* text = static_cast<char*>(ptr);
  const bool validIndex = index >= 0 && index < kParams;
  VstIntPtr answer = 0;
  if (tarnwick::testing::test_plugin::answerIdentity(opcode, ptr, "Hostile", kPlugCategEffect,
                                                     answer))
    return answer;
  switch (opcode) {
    case effClose:
      delete h;
      return 1;
    case effGetParamName:
      if (!validIndex) return 0;
#ifdef HOSTILE_HUGE_PARAMETER_COUNT
      {
        char name[16];
        std::snprintf(name, sizeof name, "p%d", static_cast<int>(index));
        vst_strncpy(text, name, kVstMaxParamStrLen);
      }
#else
      vst_strncpy(text, kCrashNames[index], kVstMaxParamStrLen);
#endif
      return 0;
    case effGetParamLabel:
      if (validIndex) text[0] = '\0';
      return 0;
    case effGetParamDisplay:
      if (validIndex) vst_strncpy(text, "0.5", kVstMaxParamStrLen);
      return 0;
    default:
      return 0;
  }
}

void VSTCALLBACK setParameter(AEffect* e, VstInt32 index, float value) {
  if (index >= 0 && index < kCrashCount) self(e)->crash[index] = value;
}

float VSTCALLBACK getParameter(AEffect* e, VstInt32 index) {
  if (index >= 0 && index < kCrashCount) return self(e)->crash[index];
  return index >= 0 && index < kParams ? 0.5f : 0.0f;
}

void VSTCALLBACK processReplacing(AEffect* e, float** in, float** out, VstInt32 frames) {
  Hostile* h = self(e);
#ifdef HOSTILE_EXIT_WHILE_PROCESSING
  if (h->blocks == 2) std::exit(0);
#endif
  if (++h->blocks == 3)
    for (int how = 0; how < kCrashCount; ++how)
      if (h->crash[how] >= 0.5f) die(how);
  for (int c = 0; c < 2; ++c)
    std::memcpy(out[c], in[c], sizeof(float) * static_cast<size_t>(frames));
#ifdef HOSTILE_DRAWS_RANDOM
  for (int c = 0; c < 2; ++c)
    for (VstInt32 i = 0; i < frames; ++i)
      out[c][i] += static_cast<float>(std::rand() % 2001 - 1000) * 1e-6f;
#endif
#ifdef HOSTILE_NONFINITE
  for (VstInt32 i = 0; i < frames; ++i) out[0][i] = NAN;
  if (frames > 0) out[1][0] = INFINITY;
#endif
}

}  // namespace

extern "C" TARNWICK_TEST_PLUGIN_EXPORT AEffect* VSTCALLBACK
VSTPluginMain(audioMasterCallback host) {
  if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
#ifdef HOSTILE_EXIT_AT_CREATION
  std::exit(0);
#endif
  Hostile* h = new (std::nothrow) Hostile();
  if (!h) return nullptr;
#ifdef HOSTILE_SETS_LOCALE
#ifdef _WIN32
  const char* const german = "German_Germany.1252";
#else
  const char* const german = "de_DE.UTF-8";
#endif
  const char* const set = std::setlocale(LC_ALL, german);
  if (!set || std::localeconv()->decimal_point[0] != ',') {
    std::fprintf(stderr, "locale plug-in: the locale %s is not to be had\n", german);
    delete h;
    return nullptr;
  }
#endif
#ifdef HOSTILE_CHATTY
  std::printf("chatty plug-in: made an instance\n");
  std::fflush(stdout);
#endif
  AEffect& e = h->effect;
  tarnwick::testing::test_plugin::startRecord(e, h, fourCharCode('h', 's', 't', 'l'));
  e.dispatcher = dispatcher;
  e.setParameter = setParameter;
  e.getParameter = getParameter;
  e.numParams = kParams;
#ifdef HOSTILE_HUGE_CHANNEL_COUNT
  e.numInputs = 0x7FFFFFFF;
  e.numOutputs = 0x7FFFFFFF;
#else
  e.numInputs = 2;
  e.numOutputs = 2;
#endif
  e.flags = effFlagsCanReplacing;
  e.processReplacing = processReplacing;
  return &e;
}
