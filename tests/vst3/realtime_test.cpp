// The real-time rules on the VST3 module: once the instance is made and set
// up, processing on both paths (with parameter changes anywhere in the call,
// and calls of no frames), the state, the parameter values and their texts
// make no heap allocation or release and take no lock (counted by the
// tests' allocator hook).

#include <gtest/gtest.h>

#include <vector>

#include "host/allocation_hook.h"
#include "tests/support/allocation_expectations.h"
#include "vst3_host.h"

// Each test hands its calls on the module to a counter as a lambda, and builds buffers, parameter
// changes and streams beforehand so that their own allocations stay out of the count. The first
// test shows that the counter sees allocations made while an instance is created; without it, the
// zeros the other two expect could come from a blind counter.
static_assert(tarnwick::host::kCountsCAllocatorAndLocks,
              "the real-time test needs the C allocator and the lock calls counted");

namespace tarnwick::testing::vst3 {
namespace {

using host::AllocationCounts;
using host::countAllocations;

constexpr auto expectNone = &testing::expectNoAllocationOrLock;

TEST(Vst3RealtimeTest, TheCountersSeeTheModulesAllocations) {
  ASSERT_TRUE(Vst3Module::get().loaded()) << Vst3Module::get().loadError();
  // The assertion above has already loaded the module, so this counts only making and tearing down
  // an instance.
  const AllocationCounts making = countAllocations([] { Plugin plugin; });
  EXPECT_GT(making.allocations, 0) << "the module's allocations do not reach this program";
}

TEST(Vst3RealtimeTest, ProcessingAllocatesNothingAndTakesNoLock) {
  ASSERT_TRUE(Vst3Module::get().loaded()) << Vst3Module::get().loadError();
  Plugin plugin;
  ASSERT_TRUE(plugin);
  constexpr int32_t kMaxFrames = 8192;
  std::vector<float> floats(kMaxFrames, 0.25f), floatOut(kMaxFrames);
  std::vector<double> doubles(kMaxFrames, -0.5), doubleOut(kMaxFrames);
  const int32_t kBlockSizes[] = {0, 1, 2, 15, 16, 17, 255, 256, 511, 512, 513, 1023, 4096, 8192};
  for (double rate : {44100.0, 96000.0}) {
    for (int32_t frames : kBlockSizes) {
      SCOPED_TRACE(::testing::Message() << rate << " Hz, " << frames << " frames");
      ParameterChanges changes;
      // Points at the start, middle and end: 512 frames give 0, 256 and 511, while 0 frames give
      // 0, 0 and -1.
      changes.add(1, {{0, 0.2}, {frames / 2, 0.9}, {frames - 1, 0.4}});
      // Out of order and before the block: with 512 frames, 170 is followed by -5.
      changes.add(7, {{frames / 3, 1.0}, {-5, 0.1}});
      // start is counted too, so changing the rate or sample size must not allocate either.
      expectNone("32-bit call", [&] {
        plugin.start(rate, V3_SAMPLE_32);
        plugin.process(floats, floats, floatOut, floatOut, 0, frames, &changes);
      });
      ParameterChanges more;
      more.add(4, {{frames, 0.7}});
      expectNone("64-bit call", [&] {
        plugin.start(rate, V3_SAMPLE_64);
        // Inputs and outputs are one buffer here, so processing in place is covered.
        plugin.process(doubles, doubles, doubles, doubles, 0, frames, &more);
      });
    }
  }
}

TEST(Vst3RealtimeTest, StateValuesAndTextsAllocateNothing) {
  ASSERT_TRUE(Vst3Module::get().loaded()) << Vst3Module::get().loadError();
  Plugin plugin;
  ASSERT_TRUE(plugin);
  plugin.host.makesMessages = false;  // the host's messages are its own allocations
  MemoryStream saved;
  // Room set aside now keeps the vector from growing while counted, as long as the state fits in
  // 64 bytes.
  saved.bytes.reserve(64);
  MemoryStream restored(std::vector<unsigned char>(40, 0));
  v3_edit_controller** controller = plugin.controller;
  v3_str_128 text;
  std::vector<int16_t> typed = toUtf16("0.699999");
  v3_param_info info;
  double value = 0.0;
  expectNone("state", [&] {
    v3_cpp_obj(plugin.component)->get_state(plugin.component, saved.stream());
    v3_cpp_obj(plugin.component)->set_state(plugin.component, restored.stream());
    // set_state may have moved the read position; the controller must read from the first byte
    // again.
    restored.position = 0;
    v3_cpp_obj(controller)->set_component_state(controller, restored.stream());
  });
  expectNone("values and texts", [&] {
    // The same number serves as the index for get_parameter_info and as the ID for the other
    // calls.
    for (v3_param_id id = 0; id < 11; ++id) {
      v3_cpp_obj(controller)->get_parameter_info(controller, static_cast<int32_t>(id), &info);
      v3_cpp_obj(controller)->set_parameter_normalised(controller, id, 0.3);
      value = v3_cpp_obj(controller)->get_parameter_normalised(controller, id);
      v3_cpp_obj(controller)->get_parameter_string_for_value(controller, id, value, text);
      v3_cpp_obj(controller)->get_parameter_value_for_string(controller, id, typed.data(), &value);
    }
  });
}

}  // namespace
}  // namespace tarnwick::testing::vst3
