#include "plugin/tarnwick.h"

#include <cstdlib>

#include "plugin/identity.h"

namespace tarnwick::plugin {

namespace {

// The noise generators are seeded from the C library's generator, which the
// effect never seeds itself.
int drawFromCLibrary() { return std::rand(); }

}  // namespace

// Members are built in declaration order: the program name (empty until the
// end), the capability set, the parameters at their defaults, then the
// processor, which draws its noise states. The record is finished last.
Tarnwick::Tarnwick(vst::audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kProgramCount, params::kParameterCount),
      processor(&drawFromCLibrary) {
  for (const char* name : kCapabilities) canDoNames.add(name);
  setNumInputs(kInputCount);
  setNumOutputs(kOutputCount);
  setUniqueID(kUniqueId);
  canProcessReplacing(true);
  canDoubleReplacing(true);
  programsAreChunks(true);
  currentProgramName.set(kInitialProgramName);
}

void Tarnwick::processReplacing(float** inputs, float** outputs, vst::VstInt32 sampleFrames) {
  processor.processReplacing(inputs, outputs, sampleFrames, getSampleRate(),
                             paramValues.snapshot());
}

void Tarnwick::processDoubleReplacing(double** inputs, double** outputs,
                                      vst::VstInt32 sampleFrames) {
  processor.processDoubleReplacing(inputs, outputs, sampleFrames, getSampleRate(),
                                   paramValues.snapshot());
}

void Tarnwick::setParameter(vst::VstInt32 index, float value) { paramValues.set(index, value); }

float Tarnwick::getParameter(vst::VstInt32 index) { return paramValues.get(index); }

void Tarnwick::setProgramName(char* name) { currentProgramName.set(name); }

void Tarnwick::getProgramName(char* name) { currentProgramName.copyTo(name); }

void Tarnwick::getParameterLabel(vst::VstInt32 index, char* label) {
  paramValues.copyLabel(index, label);
}

void Tarnwick::getParameterDisplay(vst::VstInt32 index, char* text) {
  paramValues.copyDisplay(index, text);
}

void Tarnwick::getParameterName(vst::VstInt32 index, char* text) {
  paramValues.copyName(index, text);
}

// The block stays valid until the next request; the host copies it from here.
vst::VstInt32 Tarnwick::getChunk(void** data, bool /*isPreset*/) {
  paramValues.save(stateBlock);
  *data = stateBlock.data();
  return params::kStateBlockSize;
}

vst::VstInt32 Tarnwick::setChunk(void* data, vst::VstInt32 byteSize, bool /*isPreset*/) {
  paramValues.restore(data, byteSize);
  return 0;
}

bool Tarnwick::getEffectName(char* name) {
  vst::vst_strncpy(name, kEffectName, vst::kVstMaxEffectNameLen);
  return true;
}

bool Tarnwick::getVendorString(char* text) {
  vst::vst_strncpy(text, kVendorName, vst::kVstMaxVendorStrLen);
  return true;
}

bool Tarnwick::getProductString(char* text) {
  vst::vst_strncpy(text, kProductName, vst::kVstMaxProductStrLen);
  return true;
}

vst::VstInt32 Tarnwick::getVendorVersion() { return kVendorVersion; }

vst::VstInt32 Tarnwick::canDo(char* text) { return canDoNames.answer(text); }

vst::VstPlugCategory Tarnwick::getPlugCategory() { return kCategory; }

}  // namespace tarnwick::plugin
