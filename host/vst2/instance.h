#pragma once
// One instance of a loaded plug-in, driven through its dispatcher by safe
// wrappers: text requests get guarded buffers of the interface's sizes, and the
// host state the plug-in may ask about (sample rate, block size, transport,
// process level) is kept in step with what the instance was told.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/vst2/callback.h"
#include "host/vst2/guarded_text.h"
#include "host/vst2/module.h"
#include "vst2/aeffect.h"

namespace tarnwick::host::vst2 {

class Vst2Instance {
 public:
  // Calls the module's entry point with the host callback and checks the record
  // it returns. Null, with the reason in error, if there is no usable record.
  static std::unique_ptr<Vst2Instance> create(const Vst2Module& module, std::string& error);

  // Suspends the instance if it is running and closes it.
  ~Vst2Instance();
  Vst2Instance(const Vst2Instance&) = delete;
  Vst2Instance& operator=(const Vst2Instance&) = delete;

  vst::AEffect* effect() const { return effect_; }
  HostContext& context() { return *context_; }

  vst::VstIntPtr dispatch(vst::VstInt32 opcode, vst::VstInt32 index = 0, vst::VstIntPtr value = 0,
                          void* ptr = nullptr, float opt = 0.0f);

  // Lifecycle. Sample rate and block size are sent and remembered for the
  // callback's answers; resume and suspend switch processing on and off.
  void open();
  void setSampleRate(float rate);
  void setBlockSize(vst::VstInt32 frames);
  // Returns false if the plug-in refuses the precision.
  bool setProcessPrecision(bool doublePrecision);
  void resume();
  void suspend();
  bool running() const { return running_; }
  // Sends effClose and detaches the instance; safe to call once only, and the
  // destructor does it if nobody did. Returns the plug-in's answer.
  vst::VstIntPtr close();

  // Identity.
  int32_t numParams() const { return effect_->numParams; }
  int32_t numPrograms() const { return effect_->numPrograms; }
  int32_t numInputs() const { return effect_->numInputs; }
  int32_t numOutputs() const { return effect_->numOutputs; }
  int32_t flags() const { return effect_->flags; }
  bool hasFlag(int32_t flag) const { return (effect_->flags & flag) != 0; }
  bool canDoubleReplacing() const;
  TextReply effectName();
  TextReply vendorString();
  TextReply productString();
  vst::VstIntPtr vendorVersion();
  vst::VstIntPtr vstVersion();
  vst::VstIntPtr category();
  vst::VstIntPtr canDo(const char* name);

  // Parameters.
  float getParameter(int32_t index);
  void setParameter(int32_t index, float value);
  TextReply parameterName(int32_t index);
  TextReply parameterLabel(int32_t index);
  TextReply parameterDisplay(int32_t index);

  // Programs.
  TextReply programName();
  void setProgramName(const std::string& name);
  TextReply programNameIndexed(int32_t index);

  // Any text request, with a buffer of limit + 1 bytes behind guards.
  TextReply text(vst::VstInt32 opcode, vst::VstInt32 index, size_t limit);

  // State. getChunk copies the plug-in's block; an empty result means no block,
  // with the reason in problem.
  std::vector<uint8_t> getChunk(bool preset, std::string* problem = nullptr);
  vst::VstIntPtr setChunk(const void* data, size_t size, bool preset);
  // The parameter values, for plug-ins whose state is not an opaque block.
  std::vector<float> parameterValues();

  // Replacing processing; inputs and outputs hold numInputs() and numOutputs()
  // channel pointers. Marks the thread as the instance's processing thread and
  // moves the transport on.
  void process(float** inputs, float** outputs, int32_t frames);
  void processDouble(double** inputs, double** outputs, int32_t frames);

 private:
  Vst2Instance(vst::AEffect* effect, std::unique_ptr<HostContext> context);

  vst::AEffect* effect_;
  std::unique_ptr<HostContext> context_;
  bool running_ = false;
  bool closed_ = false;
};

// A loaded module and one instance of it, as a command works on them.
struct LoadedPlugin {
  std::unique_ptr<Vst2Module> module;
  std::unique_ptr<Vst2Instance> instance;
};
// Loads the module at path and creates one instance; false, with the reason
// in error, when either fails.
bool loadPlugin(const std::string& path, LoadedPlugin& loaded, std::string& error);

// The record fields of a plug-in as words, e.g. "replacing, program chunks".
std::string flagsInWords(int32_t flags);
// A category number as a word, e.g. "effect".
std::string categoryName(vst::VstIntPtr category);

}  // namespace tarnwick::host::vst2
