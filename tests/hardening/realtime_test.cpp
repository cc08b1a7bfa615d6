// The real-time rules, checked on the built module: once an instance exists,
// processing, parameter access, the state block, the program name and the
// texts make no heap allocation or release and take no lock. The allocator
// hook sees every allocation and lock call the module makes, directly or
// through the C and C++ runtimes it is linked against.

#include <gtest/gtest.h>

#include <pthread.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "host/allocation_hook.h"
#include "tests/support/stereo_buffer.h"
#include "tests/support/vst2_host.h"

static_assert(tarnwick::host::kCountsCAllocatorAndLocks,
              "the real-time test needs the C allocator and the lock calls counted");

namespace tarnwick::testing {
namespace {

using host::AllocationCounts;
using host::countAllocations;

using namespace vst;

// First make sure the counting sees what it should: an allocation made by
// this program, a lock taken through the C library, and a call of the
// module's that does allocate (creating an instance).
TEST(RealtimeTest, TheCountersSeeAllocationsAndLocks) {
  ASSERT_TRUE(PluginModule::get().loaded()) << PluginModule::get().loadError();
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  const AllocationCounts own = countAllocations([&] {
    std::vector<int> v(100);
    pthread_mutex_lock(&mutex);
    pthread_mutex_unlock(&mutex);
  });
  EXPECT_EQ(own.allocations, 1);
  EXPECT_EQ(own.releases, 1);
  EXPECT_EQ(own.locks, 1);

  const EntryProc entry = PluginModule::get().entry("VSTPluginMain");
  ASSERT_NE(entry, nullptr);
  TestHost::reset();
  TestHost::calls.reserve(16);
  AEffect* effect = nullptr;
  const AllocationCounts creation = countAllocations([&] { effect = entry(&TestHost::callback); });
  ASSERT_NE(effect, nullptr);
  EXPECT_GT(creation.allocations, 0) << "the module's allocations do not reach this program";
  const AllocationCounts closing =
      countAllocations([&] { effect->dispatcher(effect, effClose, 0, 0, nullptr, 0); });
  EXPECT_GT(closing.releases, 0);
}

// The buffers for the blocks of one precision, made before any count.
template <typename Sample>
struct Buffers {
  static constexpr int32_t kMaxFrames = 8192;
  StereoBuffer<Sample> in{kMaxFrames}, out{kMaxFrames};
  Sample* inputs[2] = {in.left.data(), in.right.data()};
  Sample* outputs[2] = {out.left.data(), out.right.data()};
  Buffers() {
    std::vector<Sample>* channels[4] = {&in.left, &in.right, &out.left, &out.right};
    for (int c = 0; c < 4; ++c) {
      for (int32_t i = 0; i < kMaxFrames; ++i) {
        // Louder and quieter stretches, and silence, so every branch of the
        // per-frame path runs.
        const double v = ((i * 7919 + c * 104729) % 2001 - 1000) * 1e-3 * ((i / 500) % 3);
        (*channels[c])[i] = static_cast<Sample>(v);
      }
    }
  }
};

class RealtimeRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PluginModule::get().loaded()) << PluginModule::get().loadError();
    TestHost::reset();
    TestHost::calls.reserve(16);
    effect_ = PluginModule::get().entry("VSTPluginMain")(&TestHost::callback);
    ASSERT_NE(effect_, nullptr);
  }
  void TearDown() override {
    if (effect_) effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0);
  }

  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
  }

  void expectNone(const char* what, const std::function<void()>& work) {
    const AllocationCounts counts = countAllocations(work);
    EXPECT_EQ(counts.allocations + counts.releases, 0) << what << ": allocations or releases";
    EXPECT_EQ(counts.locks, 0) << what << ": locks taken";
  }

  AEffect* effect_ = nullptr;
  Buffers<float> floats_;
  Buffers<double> doubles_;
};

// Starting with the very first block after construction, so nothing is made
// lazily on first use; then blocks of every size around the processor's
// internal chunk boundaries, both precisions, with sample-rate and parameter
// changes between them.
TEST_F(RealtimeRequestsTest, ProcessingAllocatesNothingAndTakesNoLock) {
  const int32_t kBlockSizes[] = {0,   1,   2,   3,    15,   16,   17,   63,   64,   255, 256, 257,
                                 511, 512, 513, 1000, 1023, 1024, 4096, 8191, 8192, -1,  7};
  const float kRates[] = {44100.0f, 96000.0f, 8000.0f, 192000.0f};
  expectNone("first 32-bit block",
             [&] { effect_->processReplacing(effect_, floats_.inputs, floats_.outputs, 512); });
  expectNone("first 64-bit block", [&] {
    effect_->processDoubleReplacing(effect_, doubles_.inputs, doubles_.outputs, 512);
  });
  for (float rate : kRates) {
    dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    int n = 0;
    for (int32_t frames : kBlockSizes) {
      SCOPED_TRACE(::testing::Message() << rate << " Hz, " << frames << " frames");
      const float value = static_cast<float>(n++ % 11) * 0.1f;
      expectNone("32-bit block", [&] {
        effect_->setParameter(effect_, n % 10, value);
        effect_->processReplacing(effect_, floats_.inputs, floats_.outputs, frames);
      });
      expectNone("64-bit block", [&] {
        effect_->setParameter(effect_, (n + 5) % 10, value);
        effect_->processDoubleReplacing(effect_, doubles_.inputs, doubles_.outputs, frames);
      });
      // In place, as hosts may do.
      expectNone("32-bit block in place", [&] {
        effect_->processReplacing(effect_, floats_.outputs, floats_.outputs, frames);
      });
    }
  }
}

// Everything else a host may ask on its audio thread, or while processing
// runs: parameter access, the state block, names and texts.
TEST_F(RealtimeRequestsTest, ParameterStateAndTextRequestsAllocateNothing) {
  char text[256];
  char longName[31] = "Thirty characters of a name!!!";
  unsigned char block[64] = {};
  for (int i = 0; i < 16; ++i) std::memcpy(block + 4 * i, "\x00\x00\x40\x3f", 4);  // 0.75
  const VstInt32 kIndices[] = {INT_MIN, -1, 0, 3, 9, 10, INT_MAX};

  struct Request {
    const char* what;
    std::function<void()> run;
  };
  const Request requests[] = {
      {"setParameter and getParameter",
       [&] {
         for (VstInt32 i : kIndices) {
           effect_->setParameter(effect_, i, 0.3f);
           volatile float v = effect_->getParameter(effect_, i);
           (void)v;
         }
       }},
      {"state save",
       [&] {
         void* data = nullptr;
         dispatch(effGetChunk, 0, 0, &data);
         dispatch(effGetChunk, 1, 0, &data);
       }},
      {"state restore",
       [&] {
         for (VstIntPtr size : {40, 64, 39, 0, -1}) dispatch(effSetChunk, 0, size, block);
         dispatch(effSetChunk, 1, 40, block);
       }},
      {"parameter texts",
       [&] {
         for (VstInt32 i : kIndices) {
           dispatch(effGetParamName, i, 0, text);
           dispatch(effGetParamLabel, i, 0, text);
           dispatch(effGetParamDisplay, i, 0, text);
         }
       }},
      {"program name",
       [&] {
         dispatch(effSetProgramName, 0, 0, longName);
         dispatch(effGetProgramName, 0, 0, text);
       }},
      {"host set-up requests",
       [&] {
         dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
         dispatch(effSetBlockSize, 0, 256);
         dispatch(effMainsChanged, 0, 1);
         dispatch(effStartProcess);
         dispatch(effStopProcess);
         dispatch(effMainsChanged, 0, 0);
       }},
  };
  for (const Request& request : requests) expectNone(request.what, request.run);

  // The texts a display of extreme values produces go through the same code.
  for (float v : {-1e30f, 1e30f, 1e-30f, -0.0f, 12345.678f}) {
    effect_->setParameter(effect_, 2, v);
    expectNone("display of an extreme value", [&] { dispatch(effGetParamDisplay, 2, 0, text); });
  }
}

}  // namespace
}  // namespace tarnwick::testing
