#pragma once
// The host's side of the callback: what a plug-in learns when it asks the host.
// Each instance has its own HostContext; the callback finds it by the instance's
// record, or, while the entry point runs and there is no record yet, by the
// thread that is creating the instance.

#include <atomic>
#include <cstdint>
#include <string>

#include "vst2/aeffect.h"

namespace tarnwick::host::vst2 {

// Who we are when a plug-in asks.
inline constexpr const char* kHostVendor = "quillmere";
inline constexpr const char* kHostProduct = "tarnwick";
inline constexpr vst::VstInt32 kHostVersion = 1000;

class HostContext {
 public:
  explicit HostContext(std::string pluginDirectory);

  // What the host answers for audioMasterGetSampleRate and audioMasterGetBlockSize;
  // kept in step with what was last sent to the plug-in.
  std::atomic<float> sampleRate{44100.0f};
  std::atomic<vst::VstInt32> blockSize{1024};

  // The level reported while this instance's processing runs on the calling
  // thread (realtime for live-style checks, offline for a file render). Other
  // threads are the user-interface level.
  std::atomic<vst::VstInt32> processingLevel{vst::kVstProcessLevelRealtime};

  // Requests the plug-in made that a user or a check may want to know about.
  std::atomic<long> automateCount{0};
  std::atomic<long> unknownRequestCount{0};
  std::atomic<vst::VstInt32> lastUnknownRequest{-1};

  const std::string& pluginDirectory() const { return pluginDirectory_; }

  // The transport as the plug-in sees it: stopped at zero until processing
  // starts, then playing at 120 beats per minute in 4/4, advanced by each block.
  // Only the processing thread touches it.
  vst::VstTimeInfo& timeInfo() { return timeInfo_; }
  // Around each block: the transport plays from the first block on, and moves
  // on by the block's frames after it.
  void beginBlock();
  void endBlock(int32_t frames);
  void rewindTransport();

 private:
  std::string pluginDirectory_;
  vst::VstTimeInfo timeInfo_;
};

// The callback handed to every plug-in's entry point.
vst::VstIntPtr VSTCALLBACK hostCallback(vst::AEffect* effect, vst::VstInt32 opcode,
                                        vst::VstInt32 index, vst::VstIntPtr value, void* ptr,
                                        float opt);

// Binds a context to the instance the entry point is about to create on this
// thread, for the requests the plug-in makes before its record exists.
class CreationScope {
 public:
  explicit CreationScope(HostContext& context);
  ~CreationScope();
  CreationScope(const CreationScope&) = delete;
  CreationScope& operator=(const CreationScope&) = delete;
};

// Binds a context to a record, for every later request of that instance.
void attachContext(vst::AEffect* effect, HostContext* context);
void detachContext(vst::AEffect* effect);

// Marks the calling thread as running this instance's processing, so that the
// process-level question gets the context's processing level.
class ProcessingScope {
 public:
  explicit ProcessingScope(HostContext& context);
  ~ProcessingScope();
  ProcessingScope(const ProcessingScope&) = delete;
  ProcessingScope& operator=(const ProcessingScope&) = delete;

 private:
  HostContext* previous_;
};

}  // namespace tarnwick::host::vst2
