/*
 * Creates, probes and closes VST 2.4 instances. An input starts with createInstance, may run the
 * checks between its own calls, and ends with closeInstance, after which the effect must not be
 * used.
 */
#include "fuzz_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tarnwick::fuzzing {

using testing::PluginModule;
using testing::TestHost;

vst::AEffect* createInstance() {
  // The static runs this lambda on the first call; later inputs reuse the entry it found.
  static const testing::EntryProc entry = [] {
    if (!PluginModule::get().loaded()) {
      std::fprintf(stderr, "%s\n", PluginModule::get().loadError().c_str());
      fail("the module does not load");
    }
    return PluginModule::get().entry("VSTPluginMain");
  }();
  check(entry != nullptr, "the module exports no VSTPluginMain");
  // Cleared before the entry gets the callback, so calls made during creation stay in this input's
  // record.
  TestHost::reset();
  vst::AEffect* effect = entry(&TestHost::callback);
  check(effect != nullptr, "the entry point gave no instance");
  return effect;
}

void closeInstance(vst::AEffect* effect) {
  check(effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f) == 1,
        "effClose did not answer 1");
}

namespace {

// Bytes are widened to unsigned first, since a promoted int shifted by 24 could reach the sign
// bit. Bytes 00 00 80 3F give 0x3F800000, which is 1.0f.
uint32_t littleEndianBits(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

void checkStateBlock(vst::AEffect* effect) {
  // Index 0 asks for the bank and 1 for the program; both must give the same ten values.
  for (int preset = 0; preset < 2; ++preset) {
    void* data = nullptr;
    const vst::VstIntPtr size = effect->dispatcher(effect, vst::effGetChunk, preset, 0, &data, 0);
    check(size == 40, "a save did not answer 40 bytes");
    check(data != nullptr, "a save gave no block");
    unsigned char block[40];
    std::memcpy(block, data, sizeof block);  // the sanitizer checks all 40 are readable
    for (int i = 0; i < 10; ++i) {
      const float value = effect->getParameter(effect, i);
      uint32_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      check(littleEndianBits(block + 4 * i) == bits, "the saved block is not the stored values");
    }
  }
}

void processAndCheck(vst::AEffect* effect, int32_t frames) {
  // Four runs of frames samples: two inputs, then two outputs. With 64 frames the outputs fill 128
  // to 255, so one check of 2 * frames covers both channels. A negative count would become huge in
  // the cast.
  std::vector<float> f(4 * static_cast<size_t>(frames));
  std::vector<double> d(4 * static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) {
    f[i] = f[frames + i] = static_cast<float>(std::sin(0.3 * i) * 0.9);
    d[i] = d[frames + i] = std::cos(0.2 * i) * 0.9;
  }
  float* fin[2] = {f.data(), f.data() + frames};
  float* fout[2] = {f.data() + 2 * frames, f.data() + 3 * frames};
  effect->processReplacing(effect, fin, fout, frames);
  checkOutput(f.data() + 2 * frames, 2 * frames);
  double* din[2] = {d.data(), d.data() + frames};
  double* dout[2] = {d.data() + 2 * frames, d.data() + 3 * frames};
  effect->processDoubleReplacing(effect, din, dout, frames);
  checkOutput(d.data() + 2 * frames, 2 * frames);
}

}  // namespace tarnwick::fuzzing

// The module is loaded before the first input, so the fuzzer registers its
// coverage counters alongside the program's from the start.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  if (!tarnwick::testing::PluginModule::get().loaded()) {
    tarnwick::fuzzing::fail("the module does not load");
  }
  return 0;
}
