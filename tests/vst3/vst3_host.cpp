/*
 * Loads the plug-in module once for the whole program and drives instances of its first class as a
 * host would. Each Plugin asks the module's factory for the ID of class 0 and opens that class.
 * Tests then call start before process, which presents a stretch of the caller's vectors as one
 * process call.
 */
#include "vst3_host.h"

#include <algorithm>
#include <cstring>

#include "platform/utf8_paths.h"

namespace tarnwick::testing::vst3 {

// Built at the first call; a load that fails is not tried again.
Vst3Module& Vst3Module::get() {
  static Vst3Module module;
  return module;
}

Vst3Module::Vst3Module() {
#if defined(_WIN32)
  // The bundle's module lies at a fixed place from the test program's folder.
  std::string file =
      platform::directoryOf(platform::executablePath()) + "\\" TARNWICK_VST3_MODULE_FROM_BIN;
  std::replace(file.begin(), file.end(), '/', '\\');
#else
  const std::string file = TARNWICK_VST3_MODULE;
#endif
  module_ = host::vst3::Vst3Module::load(file, error_);
}

// On false, id is left unwritten.
bool classIdOf(int32_t index, v3_tuid id) {
  v3_plugin_factory** factory = Vst3Module::get().factory();
  v3_class_info info{};
  if (!factory || v3_cpp_obj(factory)->get_class_info(factory, index, &info) != V3_OK) return false;
  std::memcpy(id, info.class_id, sizeof info.class_id);
  return true;
}

// A failure here only leaves the instance unopened, so callers test it as a bool first.
Plugin::Plugin(bool connect) {
  v3_tuid componentId;
  std::string error;
  if (Vst3Module::get().loaded() && classIdOf(0, componentId))
    open(Vst3Module::get().module(), componentId, error, connect);
}

// Gives the set-up's result alone; processing is started even if that was refused.
v3_result Plugin::start(double sampleRate, int32_t sampleSize) {
  const v3_result result = setup(sampleRate, sampleSize, 4096);
  Vst3Instance::start();
  return result;
}

template <typename Sample>
v3_result Plugin::process(const std::vector<Sample>& left, const std::vector<Sample>& right,
                          std::vector<Sample>& outLeft, std::vector<Sample>& outRight, size_t begin,
                          int32_t frames, ParameterChanges* changes) {
  // Nothing checks the range: begin 1600 with 2400 frames touches samples 1600 to 3999, which all
  // four vectors must hold.
  ProcessCall<Sample> call(const_cast<Sample*>(left.data()) + begin,
                           const_cast<Sample*>(right.data()) + begin, outLeft.data() + begin,
                           outRight.data() + begin, frames, changes);
  return Vst3Instance::process(call.data);
}

// The template's body is visible only here, so other sample types would not link.
template v3_result Plugin::process(const std::vector<float>&, const std::vector<float>&,
                                   std::vector<float>&, std::vector<float>&, size_t, int32_t,
                                   ParameterChanges*);
template v3_result Plugin::process(const std::vector<double>&, const std::vector<double>&,
                                   std::vector<double>&, std::vector<double>&, size_t, int32_t,
                                   ParameterChanges*);

// Needs an opened component; empty if get_state fails.
std::vector<unsigned char> Plugin::state() {
  MemoryStream stream;
  if (v3_cpp_obj(component)->get_state(component, stream.stream()) != V3_OK) return {};
  return stream.bytes;
}

}  // namespace tarnwick::testing::vst3
