// The real-time rules on the CLAP module: once the instance is made and
// active, processing on both paths (with events anywhere in the call, out of
// order and beyond it, and calls of no frames), flush and reset make no heap
// allocation or release and take no lock (counted by the tests' allocator
// hook); nor do the values, texts and state of the main thread.

#include <gtest/gtest.h>

#include <vector>

#include "clap_host.h"
#include "host/allocation_hook.h"
#include "tests/support/allocation_expectations.h"

static_assert(tarnwick::host::kCountsCAllocatorAndLocks,
              "the real-time test needs the C allocator and the lock calls counted");

namespace tarnwick::testing::clap {
namespace {

using host::AllocationCounts;
using host::countAllocations;

constexpr auto expectNone = &testing::expectNoAllocationOrLock;

TEST(ClapRealtimeTest, TheCountersSeeTheModulesAllocations) {
  ASSERT_TRUE(ClapModule::get().loaded()) << ClapModule::get().loadError();
  const AllocationCounts making = countAllocations([] { Instance plugin; });
  EXPECT_GT(making.allocations, 0) << "the module's allocations do not reach this program";
}

// Lack of memory while the factory makes an instance: it gives none and lets
// no exception out.
TEST(ClapRealtimeTest, AFailedAllocationGivesNoInstanceAndNoException) {
  ASSERT_TRUE(ClapModule::get().loaded()) << ClapModule::get().loadError();
  const clap_plugin_factory_t* factory = ClapModule::get().factory();
  const char* id = factory->get_plugin_descriptor(factory, 0)->id;
  TestHost host;
  bool made = false;
  for (long n = 1; n < 64 && !made; ++n) {
    SCOPED_TRACE(n);
    const clap_plugin_t* plugin = nullptr;
    bool threw = false;
    const AllocationCounts counts = countAllocations(
        [&] {
          try {
            plugin = factory->create_plugin(factory, &host.host, id);
          } catch (...) {
            threw = true;
          }
        },
        n);
    EXPECT_FALSE(threw) << "an exception left create_plugin";
    if (plugin) {
      made = true;
      EXPECT_LT(counts.newCalls, n) << "an instance came back although an allocation failed";
      plugin->destroy(plugin);
    }
  }
  EXPECT_TRUE(made);
}

TEST(ClapRealtimeTest, ProcessingFlushAndResetAllocateNothingAndTakeNoLock) {
  ASSERT_TRUE(ClapModule::get().loaded()) << ClapModule::get().loadError();
  Instance plugin;
  ASSERT_TRUE(plugin);
  constexpr uint32_t kMaxFrames = 8192;
  std::vector<float> floats(kMaxFrames, 0.25f), floatOut(kMaxFrames);
  std::vector<double> doubles(kMaxFrames, -0.5), doubleOut(kMaxFrames);
  const uint32_t kBlockSizes[] = {0, 1, 2, 15, 16, 17, 255, 256, 511, 512, 513, 1023, 4096, 8192};
  for (double rate : {44100.0, 96000.0}) {
    ASSERT_TRUE(plugin.activate(rate, kMaxFrames));
    for (uint32_t frames : kBlockSizes) {
      SCOPED_TRACE(::testing::Message() << rate << " Hz, " << frames << " frames");
      EventList events;
      events.addValue(0, 1, 0.2);
      events.addValue(frames / 2, 1, 0.9);
      events.addValue(frames / 3, 7, 1.0);
      events.addValue(frames + 5, 4, 0.7);
      events.addOther(frames / 2, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON,
                      sizeof(clap_event_note_t), 0, 1.0);
      expectNone("32-bit call",
                 [&] { plugin.process(floats, floats, floatOut, floatOut, 0, frames, &events); });
      expectNone("64-bit call in place",
                 [&] { plugin.process(doubles, doubles, doubles, doubles, 0, frames, &events); });
      expectNone("flush and reset", [&] {
        plugin.flush(events);
        plugin.plugin->reset(plugin.plugin);
      });
    }
  }
}

TEST(ClapRealtimeTest, StateValuesAndTextsAllocateNothing) {
  ASSERT_TRUE(ClapModule::get().loaded()) << ClapModule::get().loadError();
  Instance plugin;
  ASSERT_TRUE(plugin);
  ASSERT_TRUE(plugin.activate(48000.0));
  WriteStream saved;
  saved.bytes.reserve(64);
  ReadStream restored(std::vector<unsigned char>(40, 0));
  char text[64];
  double value = 0.0;
  clap_param_info_t info;
  expectNone("state", [&] {
    plugin.stateExt->save(plugin.plugin, &saved.stream);
    plugin.stateExt->load(plugin.plugin, &restored.stream);
  });
  expectNone("values and texts", [&] {
    for (clap_id id = 0; id < 11; ++id) {
      plugin.params->get_info(plugin.plugin, id, &info);
      plugin.params->get_value(plugin.plugin, id, &value);
      plugin.params->value_to_text(plugin.plugin, id, value, text, sizeof text);
      plugin.params->text_to_value(plugin.plugin, id, "0.699999", &value);
    }
  });
}

}  // namespace
}  // namespace tarnwick::testing::clap
