#pragma once
// What the plug-in tests need of a host: the built module loaded the way a
// host loads it, the entry found by name, a callback that records every call,
// and small drivers for the record's entries.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/random_source.h"
#include "vst2/aeffect.h"

namespace tarnwick::testing {

using EntryProc = vst::AEffect*(VSTCALLBACK*)(vst::audioMasterCallback);

// The module beside the test program, where the build puts it, loaded by the
// host library's loader once per test program and kept loaded, as a host
// keeps it.
class PluginModule {
 public:
  static PluginModule& get();
  bool loaded() const { return handle_ != nullptr; }
  const std::string& loadError() const { return error_; }
  EntryProc entry(const char* name) const;

 private:
  PluginModule();
  std::string error_;
  void* handle_;
};

struct HostCall {
  vst::AEffect* effect;
  vst::VstInt32 opcode;
  vst::VstInt32 index;
  vst::VstIntPtr value;
  void* ptr;
  float opt;
};

// The callback every test instance gets. It answers the version question with
// versionAnswer and every other request with 0, and records all of them.
struct TestHost {
  static inline std::vector<HostCall> calls;
  static inline vst::VstIntPtr versionAnswer = vst::kVstVersion;
  static void reset(vst::VstIntPtr answer = vst::kVstVersion) {
    calls.clear();
    versionAnswer = answer;
  }
  static vst::VstIntPtr VSTCALLBACK callback(vst::AEffect* effect, vst::VstInt32 opcode,
                                             vst::VstInt32 index, vst::VstIntPtr value, void* ptr,
                                             float opt);
};

// One instance made through the exported entry, closed when it goes out of
// scope unless a test closed it already.
class Instance {
 public:
  explicit Instance(const char* entryName = "VSTPluginMain");
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  vst::AEffect* record() const { return effect_; }
  explicit operator bool() const { return effect_ != nullptr; }

  vst::VstIntPtr dispatch(vst::VstInt32 opcode, vst::VstInt32 index = 0, vst::VstIntPtr value = 0,
                          void* ptr = nullptr, float opt = 0.0f) const;
  vst::VstIntPtr close();  // effClose; the record is gone afterwards

  void setParameter(vst::VstInt32 index, float value) const;
  float getParameter(vst::VstInt32 index) const;
  std::string text(vst::VstInt32 opcode, vst::VstInt32 index = 0) const;
  std::vector<unsigned char> chunk(bool isPreset = false) const;

  void process32(const std::vector<float>& left, const std::vector<float>& right,
                 std::vector<float>& outLeft, std::vector<float>& outRight, size_t begin,
                 int32_t frames) const;
  void process64(const std::vector<double>& left, const std::vector<double>& right,
                 std::vector<double>& outLeft, std::vector<double>& outRight, size_t begin,
                 int32_t frames) const;

 private:
  vst::AEffect* effect_;
};

template <typename T>
std::vector<unsigned char> bytesOf(const std::vector<T>& values) {
  std::vector<unsigned char> bytes(values.size() * sizeof(T));
  if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

}  // namespace tarnwick::testing
