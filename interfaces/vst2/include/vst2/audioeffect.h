#pragma once
// The plug-in side's base class: owns the AEffect record handed to the host,
// turns the record's C entries into calls of virtual operations, and keeps the
// state every effect has (block size, counts, current program); the sample
// rate is the effect's to keep.
// An effect derives from AudioEffectX (audioeffectx.h) and overrides what it
// needs; every operation it does not override gives the interface's neutral
// answer.

#include "aeffect.h"

namespace vst {

class AudioEffect {
 public:
  AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
  virtual ~AudioEffect() = default;

  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  // Handles one host request; the record's dispatcher entry lands here. A
  // request whose pointer argument is null and would be read or written is
  // answered with 0 without calling the operation.
  virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                               float opt);

  // Life cycle.
  virtual void open() {}
  virtual void close() {}
  virtual void suspend() {}
  virtual void resume() {}
  virtual void setSampleRate(float /*sampleRate*/) {}
  virtual void setBlockSize(VstInt32 blockSize) { blockSize_ = blockSize; }

  // Processing. Replacing processing is what every effect must provide.
  virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
  virtual void processDoubleReplacing(double** /*inputs*/, double** /*outputs*/,
                                      VstInt32 /*sampleFrames*/) {}

  // Parameters.
  virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}
  virtual float getParameter(VstInt32 /*index*/) { return 0.0f; }
  virtual void getParameterLabel(VstInt32 /*index*/, char* /*label*/) {}
  virtual void getParameterDisplay(VstInt32 /*index*/, char* /*text*/) {}
  virtual void getParameterName(VstInt32 /*index*/, char* /*text*/) {}

  // Programs and state.
  virtual void setProgram(VstInt32 program) { curProgram_ = program; }
  virtual VstInt32 getProgram() { return curProgram_; }
  virtual void setProgramName(char* /*name*/) {}
  virtual void getProgramName(char* name) { name[0] = '\0'; }
  virtual VstInt32 getChunk(void** /*data*/, bool /*isPreset*/ = false) { return 0; }
  virtual VstInt32 setChunk(void* /*data*/, VstInt32 /*byteSize*/, bool /*isPreset*/ = false) {
    return 0;
  }

  // The record the host holds; the entry point hands out its address.
  AEffect* getAeffect() { return &effect_; }

  // Record set-up, called by an effect's constructor.
  void setUniqueID(VstInt32 id) { effect_.uniqueID = id; }
  void setNumInputs(VstInt32 inputs) { effect_.numInputs = inputs; }
  void setNumOutputs(VstInt32 outputs) { effect_.numOutputs = outputs; }
  void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
  void canDoubleReplacing(bool state = true) { setFlag(effFlagsCanDoubleReplacing, state); }
  void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
  bool isSynthFlagSet() const { return (effect_.flags & effFlagsIsSynth) != 0; }

 protected:
  // Asks the host; 0 when the host gave no callback.
  VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f);

 private:
  void setFlag(VstInt32 flag, bool state);

  // The record's entries. They reach the effect through AEffect::object and
  // never let an exception travel back into the host.
  static VstIntPtr VSTCALLBACK dispatchEntry(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                             VstIntPtr value, void* ptr, float opt);
  static void VSTCALLBACK accumulatingProcessEntry(AEffect* effect, float** inputs, float** outputs,
                                                   VstInt32 sampleFrames);
  static void VSTCALLBACK processReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                                                VstInt32 sampleFrames);
  static void VSTCALLBACK processDoubleReplacingEntry(AEffect* effect, double** inputs,
                                                      double** outputs, VstInt32 sampleFrames);
  static void VSTCALLBACK setParameterEntry(AEffect* effect, VstInt32 index, float value);
  static float VSTCALLBACK getParameterEntry(AEffect* effect, VstInt32 index);

  // The program and parameter counts live in the record only. No editor is
  // ever attached, so there is no editor link to keep.
  audioMasterCallback audioMaster_;
  VstInt32 blockSize_ = 1024;  // kept for the host's sake; processing takes any block
  VstInt32 curProgram_ = 0;
  AEffect effect_;
};

// The factory hook: the effect's code supplies it, the entry point calls it.
// Returns none when the instance cannot be made; never throws.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);

}  // namespace vst
