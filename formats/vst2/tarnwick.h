#pragma once
// The effect as a VST 2.4 host sees it: every request the platform base
// forwards lands in one of these overrides, and each hands it to the effect,
// fitting texts and sizes to what this interface allows.

#include "capability_names.h"
#include "core/effect.h"
#include "vst2/audioeffectx.h"

namespace tarnwick::vst2 {

class Tarnwick : public vst::AudioEffectX {
 public:
  explicit Tarnwick(vst::audioMasterCallback audioMaster);
  ~Tarnwick() override = default;

  // The interface has no way to refuse a rate: one the effect does not take
  // leaves the last it took.
  void setSampleRate(float sampleRate) override;

  void processReplacing(float** inputs, float** outputs, vst::VstInt32 sampleFrames) override;
  void processDoubleReplacing(double** inputs, double** outputs,
                              vst::VstInt32 sampleFrames) override;

  void setParameter(vst::VstInt32 index, float value) override;
  float getParameter(vst::VstInt32 index) override;

  void setProgramName(char* name) override;
  void getProgramName(char* name) override;

  void getParameterLabel(vst::VstInt32 index, char* label) override;
  void getParameterDisplay(vst::VstInt32 index, char* text) override;
  void getParameterName(vst::VstInt32 index, char* text) override;

  vst::VstInt32 getChunk(void** data, bool isPreset) override;
  vst::VstInt32 setChunk(void* data, vst::VstInt32 byteSize, bool isPreset) override;

  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  vst::VstInt32 getVendorVersion() override;
  vst::VstInt32 canDo(char* text) override;
  vst::VstPlugCategory getPlugCategory() override;

 private:
  CapabilityNames canDoNames;
  core::Effect effect;
  // Handed to the host by getChunk, which refills it on each request; the
  // host copies it before its next one.
  core::StateBlock stateBlock;
};

}  // namespace tarnwick::vst2
