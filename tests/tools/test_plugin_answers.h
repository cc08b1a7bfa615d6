#pragma once
// What every test plug-in has alike: a stereo record with replacing
// processing and version 1, and the same answers for its name (as effect
// and product), the vendor "tests", the effect category, the interface
// version and no capabilities.

#include <cstring>

#include "vst2/aeffect.h"

namespace tarnwick::testing {

// True, with the answer in result, for those requests.
inline bool commonAnswer(vst::VstInt32 opcode, void* ptr, const char* name, vst::VstIntPtr& result) {
  using namespace vst;
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
    case effGetEffectName: result = 1; vst_strncpy(text, name, kVstMaxEffectNameLen); return true;
    case effGetProductString: result = 1; vst_strncpy(text, name, kVstMaxProductStrLen); return true;
    case effGetVendorString: result = 1; vst_strncpy(text, "tests", kVstMaxVendorStrLen); return true;
    case effGetPlugCategory: result = kPlugCategEffect; return true;
    case effGetVstVersion: result = kVstVersion; return true;
    case effCanDo: result = -1; return true;
    default: return false;
  }
}

// Fills a zeroed record for object with the plug-in's own entries; the
// unused accumulating process entry does nothing.
inline void fillRecord(vst::AEffect& e, void* object, vst::AEffectDispatcherProc dispatcher,
                       vst::AEffectSetParameterProc setParameter,
                       vst::AEffectGetParameterProc getParameter,
                       vst::AEffectProcessProc processReplacing, vst::VstInt32 numParams,
                       vst::VstInt32 flags, vst::VstInt32 uniqueID) {
  using namespace vst;
  std::memset(&e, 0, sizeof e);
  e.magic = kEffectMagic;
  e.dispatcher = dispatcher;
  e.process = [](AEffect*, float**, float**, VstInt32) {};
  e.setParameter = setParameter;
  e.getParameter = getParameter;
  e.numParams = numParams;
  e.numInputs = 2;
  e.numOutputs = 2;
  e.flags = effFlagsCanReplacing | flags;
  e.ioRatio = 1.0f;
  e.object = object;
  e.uniqueID = uniqueID;
  e.version = 1;
  e.processReplacing = processReplacing;
}

}  // namespace tarnwick::testing
