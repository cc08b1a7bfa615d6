/*
 * Answers the requests a VST 2 plug-in makes of its host and keeps the transport it is shown,
 * which plays on at a fixed tempo in 4/4. A request carries only the plug-in's record, so a
 * registry leads from that to its HostContext; before attachContext has been called, the context
 * of the CreationScope on the same thread stands in. For each block beginBlock sets the position,
 * the plug-in processes inside a ProcessingScope, and endBlock moves on. The mutex guards the
 * registry alone, not the contexts it points to.
 */
#include "host/vst2/callback.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace tarnwick::host::vst2 {
namespace {

// In quarter notes a minute, so two pass in each second.
constexpr double kTempo = 120.0;

// The few capabilities this host has; every other name is answered with -1.
constexpr const char* kHostCanDo[] = {
    "sendVstTimeInfo",   // audioMasterGetTime is answered
    "startStopProcess",  // effStartProcess and effStopProcess are sent
};

std::mutex registryMutex;
std::unordered_map<const vst::AEffect*, HostContext*>& registry() {
  static std::unordered_map<const vst::AEffect*, HostContext*> contexts;
  return contexts;
}

// One per thread, so plug-ins created or processed on different threads at once do not get each
// other's context.
thread_local HostContext* creatingContext = nullptr;
thread_local HostContext* processingContext = nullptr;

// Null when the record is not registered and no creation is under way on this thread; hostCallback
// has an answer for that case wherever it uses the context.
HostContext* contextOf(vst::AEffect* effect) {
  if (effect) {
    std::lock_guard<std::mutex> lock(registryMutex);
    auto found = registry().find(effect);
    if (found != registry().end()) return found->second;
  }
  // Requests during the entry call come before the record is known; a plug-in
  // may or may not pass its half-built record with them.
  return creatingContext;
}

void copyText(void* ptr, const char* text, size_t limit) {
  if (ptr) vst::vst_strncpy(static_cast<char*>(ptr), text, limit);
}

}  // namespace

HostContext::HostContext(std::string pluginDirectory)
    : pluginDirectory_(std::move(pluginDirectory)) {
  rewindTransport();
}

// Back to sample 0 and not playing. As the playing flag is clear, the next beginBlock reports a
// transport change.
void HostContext::rewindTransport() {
  std::memset(&timeInfo_, 0, sizeof timeInfo_);
  timeInfo_.sampleRate = sampleRate.load();
  timeInfo_.tempo = kTempo;
  timeInfo_.timeSigNumerator = 4;
  timeInfo_.timeSigDenominator = 4;
  timeInfo_.flags = vst::kVstTransportChanged | vst::kVstPpqPosValid | vst::kVstTempoValid |
                    vst::kVstBarsValid | vst::kVstTimeSigValid;
}

void HostContext::beginBlock() {
  vst::VstTimeInfo& t = timeInfo_;
  // Read before the flags are rewritten below. The change flag is thus set in the first block
  // after a rewind and cleared in the next.
  bool starting = !(t.flags & vst::kVstTransportPlaying);
  t.sampleRate = sampleRate.load();
  // At 44100 Hz, sample 132300 is 3 seconds in, which is quarter note 6; its bar of four began at
  // 4. A sample rate of 0 gives position 0 instead of a division by zero.
  t.ppqPos = t.sampleRate > 0 ? t.samplePos / t.sampleRate * (kTempo / 60.0) : 0.0;
  t.barStartPos = std::floor(t.ppqPos / 4.0) * 4.0;
  t.flags = (t.flags & ~vst::kVstTransportChanged) | vst::kVstTransportPlaying;
  if (starting) t.flags |= vst::kVstTransportChanged;
}

// The position moves only after the block, so that during processing it is that of the block's
// first sample.
void HostContext::endBlock(int32_t frames) {
  if (frames > 0) timeInfo_.samplePos += frames;
}

CreationScope::CreationScope(HostContext& context) { creatingContext = &context; }
CreationScope::~CreationScope() { creatingContext = nullptr; }

// Remembers the scope around it and puts it back at the end, so these scopes can nest; a
// CreationScope leaves none behind.
ProcessingScope::ProcessingScope(HostContext& context) : previous_(processingContext) {
  processingContext = &context;
}
ProcessingScope::~ProcessingScope() { processingContext = previous_; }

// The registry does not own the context. It has to outlive its entry, so detachContext comes
// before the context is destroyed.
void attachContext(vst::AEffect* effect, HostContext* context) {
  std::lock_guard<std::mutex> lock(registryMutex);
  registry()[effect] = context;
}

void detachContext(vst::AEffect* effect) {
  std::lock_guard<std::mutex> lock(registryMutex);
  registry().erase(effect);
}

vst::VstIntPtr VSTCALLBACK hostCallback(vst::AEffect* effect, vst::VstInt32 opcode,
                                        vst::VstInt32 /*index*/, vst::VstIntPtr /*value*/,
                                        void* ptr, float /*opt*/) {
  // The version question may come before anything is known of the caller.
  if (opcode == vst::audioMasterVersion) return vst::kVstVersion;
  HostContext* context = contextOf(effect);

  switch (opcode) {
    case vst::audioMasterCurrentId:
      return 0;  // no shell plug-in is being loaded
    case vst::audioMasterIdle:
      return 1;
    case vst::audioMasterAutomate:
      // Only counted; no parameter is changed in answer to it.
      if (context) ++context->automateCount;
      return 0;
    case vst::audioMasterBeginEdit:
    case vst::audioMasterEndEdit:
      return 1;
    case vst::audioMasterGetTime:
      // Only the processing thread owns the transport.
      if (context && processingContext == context)
        return reinterpret_cast<vst::VstIntPtr>(&context->timeInfo());
      return 0;
    case vst::audioMasterGetSampleRate:
      // The return value is an integer, so a fraction of the rate is dropped. The fixed numbers
      // here and for the block size answer a caller whose context is not known.
      return context ? static_cast<vst::VstIntPtr>(context->sampleRate.load()) : 44100;
    case vst::audioMasterGetBlockSize:
      return context ? context->blockSize.load() : 1024;
    case vst::audioMasterGetInputLatency:
    case vst::audioMasterGetOutputLatency:
      return 0;
    case vst::audioMasterGetCurrentProcessLevel:
      // The level set for the run applies to the processing thread alone; a request from another
      // thread is told it is on the user's.
      if (context && processingContext == context) return context->processingLevel.load();
      return vst::kVstProcessLevelUser;
    case vst::audioMasterGetAutomationState:
      return vst::kVstAutomationOff;
    case vst::audioMasterGetVendorString:
      copyText(ptr, kHostVendor, vst::kVstMaxVendorStrLen);
      return ptr ? 1 : 0;
    case vst::audioMasterGetProductString:
      copyText(ptr, kHostProduct, vst::kVstMaxProductStrLen);
      return ptr ? 1 : 0;
    case vst::audioMasterGetVendorVersion:
      return kHostVersion;
    case vst::audioMasterCanDo: {
      if (!ptr) return -1;
      const char* name = static_cast<const char*>(ptr);
      for (const char* known : kHostCanDo)
        if (std::strcmp(name, known) == 0) return 1;
      return -1;
    }
    case vst::audioMasterGetLanguage:
      return vst::kVstLangEnglish;
    case vst::audioMasterGetDirectory:
      // The text belongs to the context and is valid as long as that lives.
      return context ? reinterpret_cast<vst::VstIntPtr>(context->pluginDirectory().c_str()) : 0;
    case vst::audioMasterUpdateDisplay:
      return 1;
    // Known requests that this host does not carry out. They are listed so that they do not count
    // as unknown below.
    case vst::audioMasterWantMidi:
    case vst::audioMasterProcessEvents:
    case vst::audioMasterIOChanged:  // the layout is fixed for the run
    case vst::audioMasterSizeWindow:
    case vst::audioMasterVendorSpecific:
    case vst::audioMasterOfflineStart:
    case vst::audioMasterOfflineRead:
    case vst::audioMasterOfflineWrite:
    case vst::audioMasterOfflineGetCurrentPass:
    case vst::audioMasterOfflineGetCurrentMetaPass:
    case vst::audioMasterOpenFileSelector:
    case vst::audioMasterCloseFileSelector:
      return 0;
    default:
      if (context) {
        // Records the request for whoever holds the context; the plug-in just gets 0.
        ++context->unknownRequestCount;
        context->lastUnknownRequest = opcode;
      }
      return 0;
  }
}

}  // namespace tarnwick::host::vst2
