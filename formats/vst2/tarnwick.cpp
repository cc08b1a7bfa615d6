#include "tarnwick.h"

#include <cstring>

#include "core/display_text.h"
#include "core/identity.h"
#include "core/parameter_table.h"

namespace tarnwick::vst2 {

namespace {

// What this interface says of the effect beyond the shared identity. The
// record's effect version stays the platform base's 1.
constexpr vst::VstPlugCategory kCategory = vst::kPlugCategEffect;
constexpr vst::VstInt32 kProgramCount = 0;

// Capability names answered "can do", in the order they are entered.
constexpr const char* kCapabilities[] = {"plugAsChannelInsert", "plugAsSend", "x2in2out"};

// The interface's bounded copy (at most limit characters, then the
// terminator, so the host's buffer holds limit + 1 bytes) from a text that
// need not be terminated.
void copyText(char* text, std::string_view source, size_t limit) {
  size_t i = 0;
  for (; i < limit && i < source.size() && source[i] != '\0'; ++i) text[i] = source[i];
  text[i] = '\0';
}

}  // namespace

// Members are built in declaration order: the capability set, then the
// effect (its parameters at their defaults, then the processor, which draws
// its noise states). The record is finished last.
Tarnwick::Tarnwick(vst::audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kProgramCount, core::kParameterCount) {
  for (const char* name : kCapabilities) canDoNames.add(name);
  setNumInputs(core::kInputCount);
  setNumOutputs(core::kOutputCount);
  setUniqueID(core::kVst2UniqueIdCode);
  canProcessReplacing(true);
  canDoubleReplacing(true);
  programsAreChunks(true);
}

void Tarnwick::setSampleRate(float sampleRate) { effect.activate(sampleRate); }

void Tarnwick::processReplacing(float** inputs, float** outputs, vst::VstInt32 sampleFrames) {
  effect.process(inputs, outputs, sampleFrames);
}

void Tarnwick::processDoubleReplacing(double** inputs, double** outputs,
                                      vst::VstInt32 sampleFrames) {
  effect.process(inputs, outputs, sampleFrames);
}

void Tarnwick::setParameter(vst::VstInt32 index, float value) {
  effect.parameters().set(index, value);
}

float Tarnwick::getParameter(vst::VstInt32 index) { return effect.parameters().get(index); }

// The host's text may lack its terminator; nothing past the interface's limit is read.
void Tarnwick::setProgramName(char* name) {
  effect.programName().set(std::string_view(name, strnlen(name, vst::kVstMaxProgNameLen)));
}

void Tarnwick::getProgramName(char* name) {
  copyText(name, effect.programName().view(), vst::kVstMaxProgNameLen);
}

// For an index outside the set the host's buffer is left as it was.
void Tarnwick::getParameterLabel(vst::VstInt32 index, char* label) {
  if (core::isParameterIndex(index)) {
    copyText(label, core::kParameterTable[index].label, vst::kVstMaxParamStrLen);
  }
}

void Tarnwick::getParameterDisplay(vst::VstInt32 index, char* text) {
  if (core::isParameterIndex(index)) {
    copyText(text, core::displayText(effect.parameters().get(index)).view(),
             vst::kVstMaxParamStrLen);
  }
}

void Tarnwick::getParameterName(vst::VstInt32 index, char* text) {
  if (core::isParameterIndex(index)) {
    copyText(text, core::kParameterTable[index].name, vst::kVstMaxParamStrLen);
  }
}

vst::VstInt32 Tarnwick::getChunk(void** data, bool /*isPreset*/) {
  effect.saveState(stateBlock);
  *data = stateBlock.data();
  return static_cast<vst::VstInt32>(stateBlock.size());
}

// A negative size offers no bytes at all.
vst::VstInt32 Tarnwick::setChunk(void* data, vst::VstInt32 byteSize, bool /*isPreset*/) {
  effect.loadState(data, byteSize > 0 ? static_cast<size_t>(byteSize) : 0);
  return 0;
}

bool Tarnwick::getEffectName(char* name) {
  copyText(name, core::kEffectName, vst::kVstMaxEffectNameLen);
  return true;
}

bool Tarnwick::getVendorString(char* text) {
  copyText(text, core::kVendorName, vst::kVstMaxVendorStrLen);
  return true;
}

bool Tarnwick::getProductString(char* text) {
  copyText(text, core::kProductName, vst::kVstMaxProductStrLen);
  return true;
}

vst::VstInt32 Tarnwick::getVendorVersion() { return core::kVst2VendorVersion; }

vst::VstInt32 Tarnwick::canDo(char* text) { return canDoNames.answer(text); }

vst::VstPlugCategory Tarnwick::getPlugCategory() { return kCategory; }

}  // namespace tarnwick::vst2
