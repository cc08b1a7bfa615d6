// A thousand instances alive at once, made, processed and closed in an
// interleaved order, on one thread and on several: instances share nothing,
// so every one keeps working whatever the others do, and once all are closed
// the heap is back where it started.

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "tests/support/vst2_host.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes' own count (gcc ships no header declaring it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#define TARNWICK_SANITIZER_ALLOCATOR 1
#endif

namespace tarnwick::testing {
namespace {

using namespace vst;

// Bytes in use on the heap, every thread's included. A sanitizer build keeps
// its own heap, which it counts itself.
size_t heapInUse() {
#if defined(TARNWICK_SANITIZER_ALLOCATOR)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// The test host's own callback keeps a record of every call, which threads
// would race on; this one only answers the version question.
VstIntPtr VSTCALLBACK quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? kVstVersion : 0;
}

constexpr int kInstances = 1000;
constexpr int32_t kFrames = 64;

// Runs the interleaved life of `count` instances: they are made in rounds,
// each round processes every live instance and closes every third, and what
// is left is closed in an order unlike that of creation. Every block's output
// is checked. Returns the number of bad blocks.
long runInstances(EntryProc entry, int count, uint32_t salt) {
  std::vector<AEffect*> live;
  live.reserve(count);
  std::vector<float> in(kFrames), outL(kFrames), outR(kFrames);
  for (int32_t i = 0; i < kFrames; ++i) in[i] = std::sin(0.05f * i + salt) * 0.7f;
  float* inputs[2] = {in.data(), in.data()};
  float* outputs[2] = {outL.data(), outR.data()};
  long bad = 0;

  auto processAll = [&] {
    for (AEffect* effect : live) {
      effect->processReplacing(effect, inputs, outputs, kFrames);
      for (int32_t i = 0; i < kFrames; ++i) {
        if (!(std::fabs(outL[i]) <= 1.0000001192092896f &&
              std::fabs(outR[i]) <= 1.0000001192092896f)) {
          ++bad;
          break;
        }
      }
    }
  };

  int made = 0;
  uint32_t order = salt * 2654435761u + 1;
  while (made < count) {
    const int batch = std::min(count - made, 50);
    for (int i = 0; i < batch; ++i, ++made) {
      AEffect* effect = entry(&quietHost);
      if (!effect) return -1;
      effect->setParameter(effect, made % 10, static_cast<float>(made % 7) / 6.0f);
      live.push_back(effect);
    }
    processAll();
    for (size_t i = 0; i < live.size();) {
      order = order * 1664525u + 1013904223u;
      if ((order >> 16) % 3 == 0) {
        live[i]->dispatcher(live[i], effClose, 0, 0, nullptr, 0.0f);
        live[i] = live.back();
        live.pop_back();
      } else {
        ++i;
      }
    }
  }
  processAll();
  // Close the rest from the middle outwards.
  while (!live.empty()) {
    const size_t i = live.size() / 2;
    live[i]->dispatcher(live[i], effClose, 0, 0, nullptr, 0.0f);
    live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return bad;
}

class ManyInstancesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PluginModule::get().loaded()) << PluginModule::get().loadError();
    entry_ = PluginModule::get().entry("VSTPluginMain");
    ASSERT_NE(entry_, nullptr);
  }

  // Runs the same work twice and measures the second time, so one-time
  // allocations of the runtime (thread arenas, the first thread's stacks'
  // bookkeeping) are made before the measurement starts.
  template <typename Work>
  void expectHeapRestored(Work work) {
    work();
    const size_t before = heapInUse();
    work();
    const size_t after = heapInUse();
    // One instance alone is several kilobytes; a leak of even one would show.
    EXPECT_LE(after, before + 1024) << "heap grew from " << before << " to " << after;
  }

  EntryProc entry_ = nullptr;
};

TEST_F(ManyInstancesTest, OneThread) {
  expectHeapRestored([&] { EXPECT_EQ(runInstances(entry_, kInstances, 1), 0); });
}

// The entry point, the record's entries and effClose on several threads at once.
TEST_F(ManyInstancesTest, SeveralThreads) {
  constexpr int kThreads = 4;
  expectHeapRestored([&] {
    std::vector<long> bad(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        bad[t] = runInstances(entry_, kInstances / kThreads, static_cast<uint32_t>(t + 2));
      });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
  });
}

}  // namespace
}  // namespace tarnwick::testing
