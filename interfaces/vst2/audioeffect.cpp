/*
 * Connects the C function pointers of the AEffect record with the virtual operations of an effect
 * object. The constructor fills the record and stores the object's address in it; the entries,
 * save the accumulating one, recover that address, check what they were given and call the virtual
 * operation behind a catch-all. General requests go through dispatcher, which a derived class can
 * extend, while audio and parameter calls have entries of their own. The record is a member of the
 * effect, so both end together on effClose.
 */
#include "vst2/audioeffect.h"

#include <cstdint>

namespace vst {

namespace {

// Requests whose pointer argument the effect reads or writes. A host that sends
// one of them with a null pointer gets 0 and nothing is touched.
bool requestUsesPointer(VstInt32 opcode) {
  // Only ptr is judged. A request not listed here, such as effVendorSpecific, reaches the effect
  // even with a null ptr, so an operation that starts to use ptr needs its opcode in this list.
  switch (opcode) {
    case effSetProgramName:
    case effGetProgramName:
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
    case effEditGetRect:
    case effGetChunk:
    case effSetChunk:
    case effProcessEvents:
    case effString2Parameter:
    case effGetProgramNameIndexed:
    case effGetInputProperties:
    case effGetOutputProperties:
    case effGetEffectName:
    case effGetVendorString:
    case effGetProductString:
    case effCanDo:
    case effGetParameterProperties:
    case effGetMidiProgramName:
    case effGetCurrentMidiProgram:
    case effGetMidiProgramCategory:
    case effGetMidiKeyName:
    case effGetSpeakerArrangement:
    case effSetSpeakerArrangement:
    case effBeginLoadBank:
    case effBeginLoadProgram:
      return true;
    default:
      return false;
  }
}

// The cast back from void* is valid because the constructor stored an AudioEffect pointer; storing
// a derived class's pointer instead could shift the address.
AudioEffect* effectOf(AEffect* record) {
  return record ? static_cast<AudioEffect*>(record->object) : nullptr;
}

// A processing call is only passed on when every channel the record announces
// has a buffer; a host that sends none gets its outputs left alone rather than
// a fault inside the effect.
template <typename Sample>
bool channelsPresent(const AEffect& record, Sample** inputs, Sample** outputs) {
  // The counts come from the record: with 1 input and 2 outputs, inputs[0], outputs[0] and
  // outputs[1] must be set. With a count of 0 the array itself must still be non-null.
  if (!inputs || !outputs) return false;
  for (VstInt32 c = 0; c < record.numInputs; ++c) {
    if (!inputs[c]) return false;
  }
  for (VstInt32 c = 0; c < record.numOutputs; ++c) {
    if (!outputs[c]) return false;
  }
  return true;
}

}  // namespace

// The record is zeroed first, so flags, uniqueID and initialDelay stay 0 until something sets
// them; the channel counts below hold until the effect's constructor changes them.
AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : audioMaster_(audioMaster), effect_{} {
  effect_.magic = kEffectMagic;
  effect_.dispatcher = &dispatchEntry;
  effect_.process = &accumulatingProcessEntry;
  effect_.setParameter = &setParameterEntry;
  effect_.getParameter = &getParameterEntry;
  effect_.numPrograms = numPrograms;
  effect_.numParams = numParams;
  effect_.numInputs = 1;
  effect_.numOutputs = 2;
  effect_.ioRatio = 1.0f;
  effect_.object = this;
  effect_.version = 1;
  // Both replacing entries are filled in whatever the effect supports; the flags set by
  // canProcessReplacing and canDoubleReplacing tell the host which to use.
  effect_.processReplacing = &processReplacingEntry;
  effect_.processDoubleReplacing = &processDoubleReplacingEntry;
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt) {
  switch (opcode) {
    case effOpen:
      open();
      return 0;
    case effClose:
      close();
      // The effect must have been made with new. The record goes with it, so no member may be
      // touched afterwards, here or in a derived dispatcher that called this one.
      delete this;
      return 1;
    case effSetProgram:
      // The range is tested at full pointer width, before the cast: on a 64-bit target 4294967297
      // would otherwise be cut to program 1.
      if (value >= 0 && value < effect_.numPrograms) setProgram(static_cast<VstInt32>(value));
      return 0;
    case effGetProgram:
      return getProgram();
    case effSetProgramName:
      setProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetProgramName:
      getProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetParamLabel:
      getParameterLabel(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamDisplay:
      getParameterDisplay(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamName:
      getParameterName(index, static_cast<char*>(ptr));
      return 0;
    case effSetSampleRate:
      setSampleRate(opt);
      return 0;
    case effSetBlockSize:
      setBlockSize(static_cast<VstInt32>(value));
      return 0;
    case effMainsChanged:
      if (value != 0) {
        resume();
      } else {
        suspend();
      }
      return 0;
    case effGetChunk:
      // A non-zero index arrives as isPreset, here and in effSetChunk.
      return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk: {
      // The size arrives pointer-sized; cutting it to 32 bits could turn a
      // negative one into a small positive count of bytes never offered.
      const int64_t size = value;
      // On a 64-bit target -1 gives 0 and 4294967297 gives INT32_MAX, where a plain cast would
      // give 1.
      const VstInt32 byteSize = size < 0           ? 0
                                : size > INT32_MAX ? INT32_MAX
                                                   : static_cast<VstInt32>(size);
      return setChunk(ptr, byteSize, index != 0);
    }
    default:
      // Editor requests included: there is no editor, so nothing to answer.
      return 0;
  }
}

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt) {
  // The record's address tells the host which instance is calling.
  return audioMaster_ ? audioMaster_(&effect_, opcode, index, value, ptr, opt) : 0;
}

void AudioEffect::setFlag(VstInt32 flag, bool state) {
  if (state) {
    effect_.flags |= flag;
  } else {
    // Clears this bit alone: 0x30 without effFlagsProgramChunks (0x20) leaves 0x10.
    effect_.flags &= ~flag;
  }
}

VstIntPtr VSTCALLBACK AudioEffect::dispatchEntry(AEffect* record, VstInt32 opcode, VstInt32 index,
                                                 VstIntPtr value, void* ptr, float opt) {
  try {
    AudioEffect* effect = effectOf(record);
    // Tested ahead of the virtual call, so the check covers derived dispatchers too.
    if (!effect || (ptr == nullptr && requestUsesPointer(opcode))) return 0;
    return effect->dispatcher(opcode, index, value, ptr, opt);
  } catch (...) {
    return 0;
  }
}

void VSTCALLBACK AudioEffect::accumulatingProcessEntry(AEffect*, float**, float**, VstInt32) {
  // The pre-2.4 accumulating call; a 2.4 effect offers replacing processing
  // only, so the outputs are left as the host gave them.
}

void VSTCALLBACK AudioEffect::processReplacingEntry(AEffect* record, float** inputs,
                                                    float** outputs, VstInt32 sampleFrames) {
  try {
    AudioEffect* effect = effectOf(record);
    // The order matters: a non-null effect proves that record is non-null, which channelsPresent
    // relies on when it is dereferenced.
    if (effect && channelsPresent(*record, inputs, outputs)) {
      effect->processReplacing(inputs, outputs, sampleFrames);
    }
  } catch (...) {
  }
}

void VSTCALLBACK AudioEffect::processDoubleReplacingEntry(AEffect* record, double** inputs,
                                                          double** outputs, VstInt32 sampleFrames) {
  try {
    AudioEffect* effect = effectOf(record);
    if (effect && channelsPresent(*record, inputs, outputs)) {
      effect->processDoubleReplacing(inputs, outputs, sampleFrames);
    }
  } catch (...) {
  }
}

void VSTCALLBACK AudioEffect::setParameterEntry(AEffect* record, VstInt32 index, float value) {
  try {
    // Index and value arrive as the host sent them, so an override has to check their range
    // itself.
    if (AudioEffect* effect = effectOf(record)) effect->setParameter(index, value);
  } catch (...) {
  }
}

float VSTCALLBACK AudioEffect::getParameterEntry(AEffect* record, VstInt32 index) {
  try {
    AudioEffect* effect = effectOf(record);
    return effect ? effect->getParameter(index) : 0.0f;
  } catch (...) {
    return 0.0f;
  }
}

}  // namespace vst
