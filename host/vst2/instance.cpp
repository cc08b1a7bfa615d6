/*
 * Creates one plug-in instance, checks its record and drives it through the record's function
 * pointers. An instance is created, opened, given its sample rate and block size, resumed,
 * processed, suspended and closed, in that order. The HostContext it owns is updated alongside
 * these calls, so that the callback can answer the plug-in from it. Text requests share one helper
 * with a guarded buffer, and the functions at the end turn record fields into words and load a
 * module with its instance.
 */
#include "host/vst2/instance.h"

#include <cstdio>
#include <cstring>

#include "host/byte_stream.h"
#include "host/plugin.h"

namespace tarnwick::host::vst2 {

std::unique_ptr<Vst2Instance> Vst2Instance::create(const Vst2Module& module, std::string& error) {
  // The context has to exist before the entry point runs, because a plug-in may already call the
  // host from inside it.
  auto context = std::make_unique<HostContext>(module.directory());
  vst::AEffect* effect = nullptr;
  {
    // Binds the context to this thread for the length of the entry call only. The lasting binding
    // to the record is made at the end, once the record has passed the checks.
    CreationScope scope(*context);
    effect = module.entry()(hostCallback);
  }
  if (!effect) {
    error =
        "the plug-in's entry point (" + std::string(module.entryName()) + ") returned no instance";
    return nullptr;
  }
  // Without the magic number the memory may not be an AEffect at all, so its dispatcher is not
  // called, not even to close it.
  if (effect->magic != vst::kEffectMagic) {
    error = "the plug-in's entry point returned a record without the 'VstP' magic number";
    return nullptr;
  }
  if (!effect->dispatcher) {
    error = "the plug-in's record has no dispatcher";
    return nullptr;
  }
  // From here on the dispatcher is known to be there, so a refused instance is closed with
  // effClose before returning. Both the function pointer and the flag are required.
  if (!effect->processReplacing || !(effect->flags & vst::effFlagsCanReplacing)) {
    // The accumulating process entry is gone from the 2.4 interface; without the
    // replacing one there is no way to process audio.
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    error = "the plug-in offers no replacing processing (effFlagsCanReplacing)";
    return nullptr;
  }
  if (effect->numInputs < 0 || effect->numOutputs < 0 || effect->numParams < 0 ||
      effect->numPrograms < 0) {
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    error = "the plug-in's record has a negative channel, parameter or program count";
    return nullptr;
  }
  if (effect->numInputs > kMaxChannels || effect->numOutputs > kMaxChannels) {
    // The message is built before effClose, because a plug-in may free its record when it is
    // closed and the counts could not be read afterwards.
    error = "the plug-in's record claims " + std::to_string(effect->numInputs) + " inputs and " +
            std::to_string(effect->numOutputs) + " outputs; the host gives at most " +
            std::to_string(kMaxChannels) + " of each";
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    return nullptr;
  }
  // The callback keeps a plain pointer. Moving the unique_ptr into the instance does not move the
  // context itself, so the pointer stays valid as long as the instance lives.
  attachContext(effect, context.get());
  return std::unique_ptr<Vst2Instance>(new Vst2Instance(effect, std::move(context)));
}

Vst2Instance::Vst2Instance(vst::AEffect* effect, std::unique_ptr<HostContext> context)
    : effect_(effect), context_(std::move(context)) {}

Vst2Instance::~Vst2Instance() {
  if (!closed_) close();
}

vst::VstIntPtr Vst2Instance::dispatch(vst::VstInt32 opcode, vst::VstInt32 index,
                                      vst::VstIntPtr value, void* ptr, float opt) {
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void Vst2Instance::open() { dispatch(vst::effOpen); }

void Vst2Instance::setSampleRate(float rate) {
  // Stored before the request is sent, so that a plug-in asking for the rate while it handles the
  // request gets the new one. The block size below follows the same order.
  context_->sampleRate = rate;
  dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
}

void Vst2Instance::setBlockSize(vst::VstInt32 frames) {
  context_->blockSize = frames;
  dispatch(vst::effSetBlockSize, 0, frames);
}

bool Vst2Instance::canDoubleReplacing() const {
  return effect_->processDoubleReplacing && hasFlag(vst::effFlagsCanDoubleReplacing);
}

bool Vst2Instance::setProcessPrecision(bool doublePrecision) {
  if (doublePrecision && !canDoubleReplacing()) return false;
  // Plug-ins that predate the request answer 0 and process both anyway, so the
  // answer is not taken as a refusal.
  dispatch(vst::effSetProcessPrecision, 0,
           doublePrecision ? vst::kVstProcessPrecision64 : vst::kVstProcessPrecision32);
  return true;
}

void Vst2Instance::resume() {
  // A repeated call does nothing, so the plug-in gets one switch-on per run and the transport is
  // not rewound in the middle of one.
  if (running_) return;
  dispatch(vst::effMainsChanged, 0, 1);
  dispatch(vst::effStartProcess);
  context_->rewindTransport();
  running_ = true;
}

void Vst2Instance::suspend() {
  if (!running_) return;
  // The reverse of resume: processing is stopped before the plug-in is switched off.
  dispatch(vst::effStopProcess);
  dispatch(vst::effMainsChanged, 0, 0);
  running_ = false;
}

// Suspends first, while the instance can still take requests. The context is detached only after
// effClose, so requests the plug-in makes while closing still find it. A second call returns 0 and
// sends nothing. The record may be gone afterwards, so no other request may follow.
vst::VstIntPtr Vst2Instance::close() {
  if (closed_) return 0;
  suspend();
  closed_ = true;
  vst::VstIntPtr answer = dispatch(vst::effClose);
  detachContext(effect_);
  return answer;
}

TextReply Vst2Instance::text(vst::VstInt32 opcode, vst::VstInt32 index, size_t limit) {
  // The buffer lives only for this call; the reply holds its own copy of the text.
  GuardedText buffer(limit);
  vst::VstIntPtr result = dispatch(opcode, index, 0, buffer.data());
  return buffer.reply(result);
}

TextReply Vst2Instance::effectName() {
  return text(vst::effGetEffectName, 0, vst::kVstMaxEffectNameLen);
}
TextReply Vst2Instance::vendorString() {
  return text(vst::effGetVendorString, 0, vst::kVstMaxVendorStrLen);
}
TextReply Vst2Instance::productString() {
  return text(vst::effGetProductString, 0, vst::kVstMaxProductStrLen);
}
vst::VstIntPtr Vst2Instance::vendorVersion() { return dispatch(vst::effGetVendorVersion); }
vst::VstIntPtr Vst2Instance::vstVersion() { return dispatch(vst::effGetVstVersion); }
vst::VstIntPtr Vst2Instance::category() { return dispatch(vst::effGetPlugCategory); }

vst::VstIntPtr Vst2Instance::canDo(const char* name) {
  // A copy, so a plug-in that writes into the question cannot change ours.
  std::vector<char> question(name, name + std::strlen(name) + 1);
  return dispatch(vst::effCanDo, 0, 0, question.data());
}

float Vst2Instance::getParameter(int32_t index) {
  // A record may leave this pointer null. Reading then gives 0, and setParameter below does
  // nothing.
  return effect_->getParameter ? effect_->getParameter(effect_, index) : 0.0f;
}

void Vst2Instance::setParameter(int32_t index, float value) {
  if (effect_->setParameter) effect_->setParameter(effect_, index, value);
}

TextReply Vst2Instance::parameterName(int32_t index) {
  return text(vst::effGetParamName, index, vst::kVstMaxParamStrLen);
}
TextReply Vst2Instance::parameterLabel(int32_t index) {
  return text(vst::effGetParamLabel, index, vst::kVstMaxParamStrLen);
}
TextReply Vst2Instance::parameterDisplay(int32_t index) {
  return text(vst::effGetParamDisplay, index, vst::kVstMaxParamStrLen);
}

TextReply Vst2Instance::programName() {
  return text(vst::effGetProgramName, 0, vst::kVstMaxProgNameLen);
}

void Vst2Instance::setProgramName(const std::string& name) {
  // The interface's limit, whatever the caller passed.
  char buffer[vst::kVstMaxProgNameLen + 1];
  // Copies at most kVstMaxProgNameLen characters, so a longer name is cut; the extra byte in the
  // buffer is for the terminator.
  vst::vst_strncpy(buffer, name.c_str(), vst::kVstMaxProgNameLen);
  dispatch(vst::effSetProgramName, 0, 0, buffer);
}

TextReply Vst2Instance::programNameIndexed(int32_t index) {
  return text(vst::effGetProgramNameIndexed, index, vst::kVstMaxProgNameLen);
}

std::vector<uint8_t> Vst2Instance::getChunk(bool preset, std::string* problem) {
  void* data = nullptr;
  // Index 1 asks for the current program alone, 0 for the whole bank. The plug-in answers with the
  // size and points data at memory of its own.
  vst::VstIntPtr size = dispatch(vst::effGetChunk, preset ? 1 : 0, 0, &data);
  auto fail = [&](const std::string& why) {
    if (problem) *problem = why;
    return std::vector<uint8_t>();
  };
  // Sizes of zero or below are turned away first, so the cast to an unsigned type in the limit
  // check cannot turn a negative size into a huge one.
  if (size <= 0) return fail("the plug-in gave no state block (size " + std::to_string(size) + ")");
  if (!data)
    return fail("the plug-in gave a state size of " + std::to_string(size) + " but no block");
  if (static_cast<uint64_t>(size) > kMaxStateBytes)
    return fail("the plug-in gave a state size of " + std::to_string(size) + ", past the " +
                std::to_string(kMaxStateBytes) + " bytes the host takes");
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Copied at once, because the block belongs to the plug-in, which may reuse or free it later.
  return std::vector<uint8_t>(bytes, bytes + size);
}

vst::VstIntPtr Vst2Instance::setChunk(const void* data, size_t size, bool preset) {
  return dispatch(vst::effSetChunk, preset ? 1 : 0, static_cast<vst::VstIntPtr>(size),
                  const_cast<void*>(data));
}

std::vector<float> Vst2Instance::parameterValues() {
  // The cast cannot wrap for the count checked at creation, since create refuses a negative one.
  std::vector<float> values(static_cast<size_t>(numParams()));
  for (int32_t i = 0; i < numParams(); ++i) values[static_cast<size_t>(i)] = getParameter(i);
  return values;
}

void Vst2Instance::process(float** inputs, float** outputs, int32_t frames) {
  // The scope covers the whole block, so a process-level question asked during it gets this
  // context's level. The transport moves on only after the plug-in has returned, so throughout the
  // block it shows the block's start.
  ProcessingScope scope(*context_);
  context_->beginBlock();
  effect_->processReplacing(effect_, inputs, outputs, frames);
  context_->endBlock(frames);
}

void Vst2Instance::processDouble(double** inputs, double** outputs, int32_t frames) {
  ProcessingScope scope(*context_);
  context_->beginBlock();
  // The pointer is not checked here: callers must have made sure of canDoubleReplacing() first.
  effect_->processDoubleReplacing(effect_, inputs, outputs, frames);
  context_->endBlock(frames);
}

std::string flagsInWords(int32_t flags) {
  struct Named {
    int32_t flag;
    const char* word;
  };
  static constexpr Named kNames[] = {
      {vst::effFlagsHasEditor, "editor"},
      {vst::effFlagsCanReplacing, "replacing"},
      {vst::effFlagsCanDoubleReplacing, "double replacing"},
      {vst::effFlagsProgramChunks, "program chunks"},
      {vst::effFlagsIsSynth, "instrument"},
      {vst::effFlagsNoSoundInStop, "no sound in stop"},
  };
  std::string words;
  int32_t known = 0;
  for (const Named& n : kNames) {
    // Each named bit is noted whether set or not, so that what remains below is only bits without
    // a name. A record with the replacing bit and an unnamed 0x2 gives "replacing, other bits
    // 0x2".
    known |= n.flag;
    if (!(flags & n.flag)) continue;
    if (!words.empty()) words += ", ";
    words += n.word;
  }
  if (int32_t rest = flags & ~known) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(rest));
    if (!words.empty()) words += ", ";
    words += std::string("other bits ") + hex;
  }
  return words.empty() ? "none" : words;
}

std::string categoryName(vst::VstIntPtr category) {
  static constexpr const char* kNames[] = {"unknown",         "effect",          "instrument",
                                           "analysis",        "mastering",       "spatialiser",
                                           "room effect",     "surround effect", "restoration",
                                           "offline process", "shell",           "generator"};
  static_assert(sizeof kNames / sizeof kNames[0] == vst::kPlugCategMaxCount,
                "one name per category");
  // The number comes from the plug-in, so it is checked before it is used as an index. Category 2
  // gives "instrument", while -1 gives "not a category".
  if (category < 0 || category >= vst::kPlugCategMaxCount) return "not a category";
  return kNames[category];
}

// The instance is created but not opened; that is left to the caller. If creating it fails, the
// module stays in loaded until the caller drops it.
bool loadPlugin(const std::string& path, LoadedPlugin& loaded, std::string& error) {
  loaded.module = Vst2Module::load(path, error);
  if (!loaded.module) return false;
  loaded.instance = Vst2Instance::create(*loaded.module, error);
  if (!loaded.instance) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace tarnwick::host::vst2
