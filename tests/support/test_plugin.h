#pragma once
// What the tests' own small plug-ins share: the answers about who they are,
// and the parts of their record that do not tell them apart.

#include <cstring>
#include <iterator>

#include "vst2/aeffect.h"

// What the tests' plug-ins export their entry with.
#ifdef _WIN32
#define TARNWICK_TEST_PLUGIN_EXPORT __declspec(dllexport)
#else
#define TARNWICK_TEST_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

namespace tarnwick::testing::test_plugin {

// Answers a request about the plug-in's identity (names, category,
// interface version; no capabilities) into answer, naming it name; false
// for any other request.
inline bool answerIdentity(vst::VstInt32 opcode, void* ptr, const char* name,
                           vst::VstInt32 category, vst::VstIntPtr& answer) {
  char* text = static_cast<char*>(ptr);
  answer = 1;
  switch (opcode) {
    case vst::effGetEffectName:
      vst::vst_strncpy(text, name, vst::kVstMaxEffectNameLen);
      return true;
    case vst::effGetVendorString:
      vst::vst_strncpy(text, "tests", vst::kVstMaxVendorStrLen);
      return true;
    case vst::effGetProductString:
      vst::vst_strncpy(text, name, vst::kVstMaxProductStrLen);
      return true;
    case vst::effGetPlugCategory:
      answer = category;
      return true;
    case vst::effGetVstVersion:
      answer = vst::kVstVersion;
      return true;
    case vst::effCanDo:
      answer = -1;
      return true;
    default:
      return false;
  }
}

inline void VSTCALLBACK accumulatingProcess(vst::AEffect*, float**, float**, vst::VstInt32) {}

// A zeroed record with the interface's magic, the object, the identifier,
// version 1, an input/output ratio of one and an old accumulating entry that
// does nothing; the caller adds its entries, counts and flags.
inline void startRecord(vst::AEffect& e, void* object, vst::VstInt32 uniqueId) {
  std::memset(&e, 0, sizeof e);
  e.magic = vst::kEffectMagic;
  e.process = accumulatingProcess;
  e.ioRatio = 1.0f;
  e.object = object;
  e.uniqueID = uniqueId;
  e.version = 1;
}

// The parameter entries of a plug-in whose object, a Plugin, keeps its
// values in an array named parameters; indices outside it are ignored.
template <typename Plugin>
void VSTCALLBACK setParameter(vst::AEffect* e, vst::VstInt32 index, float value) {
  auto& parameters = static_cast<Plugin*>(e->object)->parameters;
  if (index >= 0 && index < static_cast<vst::VstInt32>(std::size(parameters)))
    parameters[index] = value;
}

template <typename Plugin>
float VSTCALLBACK getParameter(vst::AEffect* e, vst::VstInt32 index) {
  const auto& parameters = static_cast<Plugin*>(e->object)->parameters;
  return index >= 0 && index < static_cast<vst::VstInt32>(std::size(parameters)) ? parameters[index]
                                                                                 : 0.0f;
}

}  // namespace tarnwick::testing::test_plugin
