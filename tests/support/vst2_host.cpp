/*
 * Loads the built plug-in module on first use and drives instances of it through the function
 * pointers in their effect record. An Instance looks its entry up by name and hands it the
 * recording callback, and the record that comes back serves every later call. Those calls read the
 * record without a null check, so test the Instance before using it, and make none after close().
 */
#include "tests/support/vst2_host.h"

#include "host/vst2/module.h"
#include "platform/utf8_paths.h"

namespace tarnwick::testing {

PluginModule& PluginModule::get() {
  static PluginModule module;
  return module;
}

// error_ is declared before handle_, so it is already constructed when openModule receives it
// here.
PluginModule::PluginModule()
    : handle_(host::openModule(
          platform::directoryOf(platform::executablePath()) + "/" + TARNWICK_PLUGIN_FILE, error_)) {
}

EntryProc PluginModule::entry(const char* name) const {
  void* symbol = handle_ ? host::moduleSymbol(handle_, name) : nullptr;
  EntryProc entry;
  static_assert(sizeof entry == sizeof symbol, "function and data pointers differ");
  // Copies the pointer's bytes, since static_cast cannot turn a data pointer into a function
  // pointer; a symbol not found comes out as a null entry.
  std::memcpy(&entry, &symbol, sizeof entry);
  return entry;
}

vst::VstIntPtr VSTCALLBACK TestHost::callback(vst::AEffect* effect, vst::VstInt32 opcode,
                                              vst::VstInt32 index, vst::VstIntPtr value, void* ptr,
                                              float opt) {
  calls.push_back({effect, opcode, index, value, ptr, opt});
  return opcode == vst::audioMasterVersion ? versionAnswer : 0;
}

Instance::Instance(const char* entryName) : effect_(nullptr) {
  if (EntryProc entry = PluginModule::get().entry(entryName)) effect_ = entry(&TestHost::callback);
}

Instance::~Instance() {
  if (effect_) close();
}

vst::VstIntPtr Instance::dispatch(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value,
                                  void* ptr, float opt) const {
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

vst::VstIntPtr Instance::close() {
  const vst::VstIntPtr answer = dispatch(vst::effClose);
  // Cleared only after the dispatch, which reads it; the null then keeps the destructor from
  // closing a second time.
  effect_ = nullptr;
  return answer;
}

void Instance::setParameter(vst::VstInt32 index, float value) const {
  effect_->setParameter(effect_, index, value);
}

float Instance::getParameter(vst::VstInt32 index) const {
  return effect_->getParameter(effect_, index);
}

std::string Instance::text(vst::VstInt32 opcode, vst::VstInt32 index) const {
  // Zeroed so that a request the plug-in leaves unanswered reads as an empty string.
  char buffer[256] = {};
  dispatch(opcode, index, 0, buffer);
  return buffer;
}

std::vector<unsigned char> Instance::chunk(bool isPreset) const {
  void* data = nullptr;
  const vst::VstIntPtr size = dispatch(vst::effGetChunk, isPreset ? 1 : 0, 0, &data);
  if (!data || size <= 0) return {};
  const auto* bytes = static_cast<const unsigned char*>(data);
  return std::vector<unsigned char>(bytes, bytes + size);
}

void Instance::process32(const std::vector<float>& left, const std::vector<float>& right,
                         std::vector<float>& outLeft, std::vector<float>& outRight, size_t begin,
                         int32_t frames) const {
  // The cast is there because the entry takes pointers to non-const samples.
  float* inputs[2] = {const_cast<float*>(left.data()) + begin,
                      const_cast<float*>(right.data()) + begin};
  float* outputs[2] = {outLeft.data() + begin, outRight.data() + begin};
  effect_->processReplacing(effect_, inputs, outputs, frames);
}

// The outputs are written in place and not grown: with begin 3000 and frames 3000, all four
// vectors need at least 6000 samples.
void Instance::process64(const std::vector<double>& left, const std::vector<double>& right,
                         std::vector<double>& outLeft, std::vector<double>& outRight, size_t begin,
                         int32_t frames) const {
  double* inputs[2] = {const_cast<double*>(left.data()) + begin,
                       const_cast<double*>(right.data()) + begin};
  double* outputs[2] = {outLeft.data() + begin, outRight.data() + begin};
  effect_->processDoubleReplacing(effect_, inputs, outputs, frames);
}

}  // namespace tarnwick::testing
