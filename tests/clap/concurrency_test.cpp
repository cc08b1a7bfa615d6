// One active instance driven as a CLAP host drives it: an audio thread
// processes blocks with parameter events while the main thread loads and
// saves states and reads values and texts. Under ThreadSanitizer (the tsan
// preset runs this suite) any unsynchronised access between the two is a
// failure; on every build the output stays finite and limited, the main
// thread's loads reach the processor, and the plug-in calls the host from
// the main thread only.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "clap_host.h"

namespace tarnwick::testing::clap {
namespace {

std::vector<unsigned char> blockOf(float value) {
  std::vector<unsigned char> bytes(40);
  for (int i = 0; i < 10; ++i) std::memcpy(bytes.data() + 4 * i, &value, 4);
  return bytes;
}

TEST(ClapConcurrencyTest, MainThreadLoadsWhileTheAudioThreadProcesses) {
  ASSERT_TRUE(ClapModule::get().loaded()) << ClapModule::get().loadError();
  Instance plugin;
  ASSERT_TRUE(plugin);
  ASSERT_TRUE(plugin.activate(48000.0, 512));

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::atomic<bool> outputBad{false};
  std::thread audio([&] {
    std::vector<float> in(256), out(256);
    for (size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.05f * static_cast<float>(i)) * 0.8f;
    for (int n = 0; !stop.load() || n < 50; ++n) {
      EventList events;
      events.addValue(static_cast<uint32_t>(n % 256), 8, (n % 7) / 7.0);
      plugin.process(in, in, out, out, 0, 256, &events);
      for (float s : out) {
        if (!std::isfinite(s) || std::fabs(s) > 1.0001f) outputBad = true;
      }
      if (n % 10 == 0) {
        EventList flushed;
        flushed.addValue(0, 9, 0.3);
        plugin.flush(flushed);
      }
      ++blocks;
    }
  });

  char text[32];
  for (int round = 0; round < 400; ++round) {
    const float value = round % 2 ? 0.25f : 0.75f;
    ASSERT_TRUE(plugin.load(blockOf(value)));
    EXPECT_EQ(plugin.value(3), static_cast<double>(value));
    EXPECT_EQ(plugin.state().size(), 40u);
    plugin.params->value_to_text(plugin.plugin, 3, plugin.value(3), text, sizeof text);
  }
  stop = true;
  audio.join();
  EXPECT_FALSE(outputBad);
  EXPECT_GE(blocks.load(), 50);

  // The last load reached the processor by the audio thread's later calls.
  plugin.deactivate();
  EXPECT_EQ(plugin.value(3), 0.25);
  EXPECT_EQ(plugin.host.offMainThread, 0) << "the host was called off its main thread";
}

}  // namespace
}  // namespace tarnwick::testing::clap
