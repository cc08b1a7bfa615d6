#pragma once
// The 2.x extension of the base class: identity, capability questions and the
// later requests. Every operation answers "no" (0, false or empty) unless an
// effect overrides it, except the two the interface fixes for every effect:
// the interface version and that every parameter can be automated.

#include "audioeffect.h"

namespace vst {

class AudioEffectX : public AudioEffect {
 public:
  using AudioEffect::AudioEffect;

  VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                       float opt) override;

  // Switching processing on asks for MIDI only from an effect that takes it.
  void resume() override;

  // Identity. The text operations return true when they wrote the text.
  virtual bool getEffectName(char* /*name*/) { return false; }
  virtual bool getVendorString(char* /*text*/) { return false; }
  virtual bool getProductString(char* /*text*/) { return false; }
  virtual VstInt32 getVendorVersion() { return 0; }
  virtual VstPlugCategory getPlugCategory() { return kPlugCategUnknown; }
  virtual VstInt32 getVstVersion() { return kVstVersion; }

  // Capability question by name: 1 can do, -1 cannot do, 0 does not know.
  virtual VstInt32 canDo(char* /*text*/) { return 0; }

  // Parameters beyond the basics.
  virtual bool canParameterBeAutomated(VstInt32 /*index*/) { return true; }
  virtual bool string2parameter(VstInt32 /*index*/, char* /*text*/) { return false; }
  virtual bool getParameterProperties(VstInt32 /*index*/, void* /*properties*/) { return false; }
  virtual bool getProgramNameIndexed(VstInt32 /*category*/, VstInt32 /*index*/, char* /*text*/) {
    return false;
  }

  // Bus layout and processing set-up.
  virtual bool getInputProperties(VstInt32 /*index*/, void* /*properties*/) { return false; }
  virtual bool getOutputProperties(VstInt32 /*index*/, void* /*properties*/) { return false; }
  virtual bool setSpeakerArrangement(void* /*input*/, void* /*output*/) { return false; }
  virtual bool getSpeakerArrangement(void** /*input*/, void** /*output*/) { return false; }
  virtual bool setBypass(bool /*onOff*/) { return false; }
  virtual VstInt32 getGetTailSize() { return 0; }
  virtual bool setProcessPrecision(VstInt32 /*precision*/) { return false; }
  virtual VstInt32 startProcess() { return 0; }
  virtual VstInt32 stopProcess() { return 0; }

  // Events and MIDI.
  virtual VstInt32 processEvents(void* /*events*/) { return 0; }
  virtual VstInt32 getNumMidiInputChannels() { return 0; }
  virtual VstInt32 getNumMidiOutputChannels() { return 0; }

  virtual VstIntPtr vendorSpecific(VstInt32 /*index*/, VstIntPtr /*value*/, void* /*ptr*/,
                                   float /*opt*/) {
    return 0;
  }
};

}  // namespace vst
