/*
 * Gives the fuzz targets their closing checks on one plug-in instance: its saved state is compared
 * with what the controller shows, and a short block is run through the 32-bit path and then the
 * 64-bit path. A check that does not hold ends in fail, which does not return. The module is
 * loaded by the initialiser, before the first input.
 */
#include "vst3_fuzz_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tarnwick::fuzzing {

void checkState(Plugin& plugin) {
  const std::vector<unsigned char> block = plugin.state();
  // The size comes first, since the loop goes on to read ten values from the block.
  check(block.size() == 40, "a save did not give 40 bytes");
  for (int i = 0; i < 10; ++i) {
    // The controller answers in double, so its value is narrowed to the precision the block stores
    // before the two are compared.
    const float shown = static_cast<float>(plugin.controllerValue(static_cast<v3_param_id>(i)));
    check(sameValue(shown, stateValue(block, i)), "the controller shows other values");
  }
}

void processAndCheck(Plugin& plugin, int32_t frames) {
  const size_t n = static_cast<size_t>(frames);
  std::vector<float> f(n), fl(n), fr(n);
  std::vector<double> d(n), dl(n), dr(n);
  for (size_t i = 0; i < n; ++i) {
    f[i] = static_cast<float>(std::sin(0.3 * static_cast<double>(i)) * 0.9);
    d[i] = std::cos(0.2 * static_cast<double>(i)) * 0.9;
  }
  plugin.start(44100.0, V3_SAMPLE_32);
  check(plugin.process(f, f, fl, fr, 0, frames) == V3_OK, "a plain 32-bit block failed");
  checkOutput(fl.data(), frames);
  checkOutput(fr.data(), frames);
  // The sample size is chosen at start, so the 64-bit block needs a start of its own.
  plugin.start(44100.0, V3_SAMPLE_64);
  check(plugin.process(d, d, dl, dr, 0, frames) == V3_OK, "a plain 64-bit block failed");
  checkOutput(dl.data(), frames);
  checkOutput(dr.data(), frames);
}

}  // namespace tarnwick::fuzzing

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  using tarnwick::testing::vst3::Vst3Module;
  if (!Vst3Module::get().loaded()) {
    std::fprintf(stderr, "%s\n", Vst3Module::get().loadError().c_str());
    tarnwick::fuzzing::fail("the module does not load");
  }
  return 0;
}
