#pragma once
// What the VST3 tests and fuzz targets need of a host, on top of the host
// library: this build's bundle module, loaded once, and an instance of its
// first class made, initialised and connected as hosts do it, with the calls
// the tests make of it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/vst3/host_objects.h"
#include "host/vst3/instance.h"
#include "host/vst3/module.h"
#include "vst3/v3_additions.h"
#include "travesty/audio_processor.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/host.h"
#include "travesty/message.h"

namespace tarnwick::testing::vst3 {

using host::vst3::ComponentHandler;
using host::vst3::fromUtf16;
using host::vst3::HostApplication;
using host::vst3::kInvalidArgument;
using host::vst3::MemoryStream;
using host::vst3::Message;
using host::vst3::ParameterChanges;
using host::vst3::toUtf16;

// The module of this build's bundle, loaded once per program and kept
// loaded, its entry called after loading as hosts do.
class Vst3Module {
 public:
  static Vst3Module& get();
  bool loaded() const { return module_ && module_->factory(); }
  const std::string& loadError() const { return error_; }
  v3_plugin_factory** factory() const { return module_ ? module_->factory() : nullptr; }
  void* symbol(const char* name) const { return module_ ? module_->symbol(name) : nullptr; }
  host::vst3::Vst3Module& module() { return *module_; }

 private:
  Vst3Module();
  std::unique_ptr<host::vst3::Vst3Module> module_;
  std::string error_;
};

// One process call's data over two input and two output channels (which may
// be the same), with these parameter changes (none if null). Tests may spoil
// any of it before making the call.
template <typename Sample>
struct ProcessCall : host::vst3::ProcessCall<Sample> {
  ProcessCall(Sample* left, Sample* right, Sample* outLeft, Sample* outRight, int32_t frames,
              ParameterChanges* changes = nullptr)
      : host::vst3::ProcessCall<Sample>(inputChannels, 2, outputChannels, 2, frames, changes),
        inputChannels{left, right},
        outputChannels{outLeft, outRight} {}

  Sample* inputChannels[2];
  Sample* outputChannels[2];
};

// A class's ID as the factory gives it.
bool classIdOf(int32_t index, v3_tuid id);

// The component and its controller, made through the factory, initialised
// with host and connected both ways, as hosts do; torn down in the reverse
// order. The C library's generator is not touched: tests that compare noise
// seed it before making the instance.
class Plugin : public host::vst3::Vst3Instance {
 public:
  explicit Plugin(bool connect = true);
  explicit operator bool() const { return component && processor && controller; }

  // setup_processing, then activation and processing switched on.
  v3_result start(double sampleRate, int32_t sampleSize);

  // One process call over [begin, begin + frames) of the buffers (which may
  // be the same), with these parameter changes (none if null).
  template <typename Sample>
  v3_result process(const std::vector<Sample>& left, const std::vector<Sample>& right,
                    std::vector<Sample>& outLeft, std::vector<Sample>& outRight, size_t begin,
                    int32_t frames, ParameterChanges* changes = nullptr);
  using Vst3Instance::process;

  std::vector<unsigned char> state();
  // The component's alone, as a test sets it.
  v3_result setState(MemoryStream& stream) {
    return v3_cpp_obj(component)->set_state(component, stream.stream());
  }
  double controllerValue(v3_param_id id) { return normalised(id); }
};

}  // namespace tarnwick::testing::vst3
