/*
 * Checks a CLAP instance from the host's side: checkState compares what the host reads with the
 * bytes a save gives, and processAndCheck runs two known tones through it. Both rely on the module
 * that the initializer has loaded before the first input.
 */
#include "clap_fuzz_support.h"

#include <cmath>
#include <cstdio>

namespace tarnwick::fuzzing {

void checkState(Instance& plugin) {
  const std::vector<unsigned char> block = plugin.state();
  check(block.size() == 40, "a save did not give 40 bytes");
  for (int i = 0; i < 10; ++i) {
    // Narrowed to float so that it compares with the 32-bit value in the block.
    const float shown = static_cast<float>(plugin.value(static_cast<clap_id>(i)));
    check(sameValue(shown, stateValue(block, i)), "the values shown are not the state's");
  }
}

void processAndCheck(Instance& plugin, uint32_t frames) {
  std::vector<float> f(frames), fl(frames), fr(frames);
  std::vector<double> d(frames), dl(frames), dr(frames);
  for (size_t i = 0; i < frames; ++i) {
    f[i] = static_cast<float>(std::sin(0.3 * static_cast<double>(i)) * 0.9);
    d[i] = std::cos(0.2 * static_cast<double>(i)) * 0.9;
  }
  // An instance already active keeps its own rate; 44100 is for one that is not.
  if (!plugin.active) check(plugin.activate(44100.0), "activation failed");
  check(plugin.process(f, f, fl, fr, 0, frames) == CLAP_PROCESS_CONTINUE,
        "a plain 32-bit block failed");
  checkOutput(fl.data(), static_cast<int32_t>(frames));
  checkOutput(fr.data(), static_cast<int32_t>(frames));
  check(plugin.process(d, d, dl, dr, 0, frames) == CLAP_PROCESS_CONTINUE,
        "a plain 64-bit block failed");
  checkOutput(dl.data(), static_cast<int32_t>(frames));
  checkOutput(dr.data(), static_cast<int32_t>(frames));
}

}  // namespace tarnwick::fuzzing

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  using tarnwick::testing::clap::ClapModule;
  if (!ClapModule::get().loaded()) {
    // The loader's reason goes out first, because fail aborts.
    std::fprintf(stderr, "%s\n", ClapModule::get().loadError().c_str());
    tarnwick::fuzzing::fail("the module does not load");
  }
  return 0;
}
