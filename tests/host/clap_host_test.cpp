// The host's side of the CLAP interface as a plug-in meets it: thread-check
// answering by the calling thread, calls on a thread they are not for
// recorded, output events taken without growing and refused when they do not
// fit, input events ordered by time, and the state stream's faults.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "host/clap/host_objects.h"

namespace tarnwick::host::clap {
namespace {

// Extension must be the structure that belongs to id: get_extension returns an untyped pointer,
// and the cast checks nothing.
template <typename Extension>
const Extension& extensionOf(const Host& host, const char* id) {
  const void* extension = host.host()->get_extension(host.host(), id);
  EXPECT_NE(extension, nullptr) << id;
  return *static_cast<const Extension*>(extension);
}

TEST(ClapHostTest, ThreadCheckAnswersByTheCallingThread) {
  Host host("1.0.0");
  const clap_host_t* h = host.host();
  const auto& check = extensionOf<clap_host_thread_check_t>(host, CLAP_EXT_THREAD_CHECK);
  EXPECT_TRUE(check.is_main_thread(h));
  EXPECT_FALSE(check.is_audio_thread(h));
  {
    // The thread counts as the audio thread for as long as this object lives. It is the same
    // thread throughout, so the main-thread answer has to turn false here and come back after the
    // block.
    Host::AudioThread audio(host);
    EXPECT_FALSE(check.is_main_thread(h));
    EXPECT_TRUE(check.is_audio_thread(h));
  }
  EXPECT_TRUE(check.is_main_thread(h));
  // Each flag starts at the opposite of what is expected, so a question that was never asked fails
  // the test.
  bool otherMain = true, otherAudio = true, otherAudioInside = false, mainAudioMeanwhile = true;
  std::thread other([&] {
    otherMain = check.is_main_thread(h);
    otherAudio = check.is_audio_thread(h);
    Host::AudioThread audio(host);
    otherAudioInside = check.is_audio_thread(h);
    // A main-thread function from the audio thread is recorded, by name.
    extensionOf<clap_host_params_t>(host, CLAP_EXT_PARAMS).rescan(h, CLAP_PARAM_RESCAN_VALUES);
    extensionOf<clap_host_params_t>(host, CLAP_EXT_PARAMS).request_flush(h);
  });
  // The join makes the other thread's writes to the flags visible here, so they are read only
  // after it.
  other.join();
  mainAudioMeanwhile = check.is_audio_thread(h);
  EXPECT_FALSE(otherMain);
  EXPECT_FALSE(otherAudio);
  EXPECT_TRUE(otherAudioInside);
  EXPECT_FALSE(mainAudioMeanwhile);
  // A call on the wrong thread still takes effect: each request is counted once as itself and once
  // more as a wrong-thread call, which makes two of those.
  EXPECT_EQ(host.rescans.load(), 1);
  EXPECT_EQ(host.flushRequests.load(), 1);
  EXPECT_EQ(host.wrongThreadCalls.load(), 2);
  // The first name stays; the later request_flush does not replace it.
  EXPECT_STREQ(host.firstWrongThreadCall.load(), "clap_host_params.rescan");
  // Extensions the host does not have are null.
  EXPECT_EQ(h->get_extension(h, "clap.log"), nullptr);
  EXPECT_EQ(h->get_extension(h, "clap.audio-ports"), nullptr);
}

TEST(ClapHostTest, OutputEventsTakeWhatFitsAndRefuseTheRest) {
  // The first argument is room in bytes for exactly two parameter events, so of the three pushes
  // below the third has to be refused.
  OutputEvents out(2 * sizeof(clap_event_param_value_t), 8);
  const clap_output_events_t* list = out.list();
  clap_event_param_value_t value{};
  value.header.size = sizeof value;
  value.header.type = CLAP_EVENT_PARAM_VALUE;
  for (int i = 0; i < 3; ++i) {
    value.header.time = static_cast<uint32_t>(i);
    EXPECT_EQ(list->try_push(list, &value.header), i < 2) << i;
  }
  // An event claiming 4 bytes is smaller than its own header. It and the null below count as
  // malformed, not as refused for lack of room.
  clap_event_header_t tooShort{};
  tooShort.size = 4;
  EXPECT_FALSE(list->try_push(list, &tooShort));
  EXPECT_FALSE(list->try_push(list, nullptr));
  ASSERT_EQ(out.count(), 2u);
  EXPECT_EQ(out.refused, 1u);
  EXPECT_EQ(out.malformed, 2u);
  // The loop has since set value's time to 2, so reading 1 here shows that the push copied the
  // event.
  EXPECT_EQ(out.event(1).time, 1u);
  out.clear();
  EXPECT_TRUE(list->try_push(list, &value.header));
}

TEST(ClapHostTest, InputEventsSortByTimeKeepingTheOrderOfEqualTimes) {
  InputEvents in;
  in.addValue(1, 30, 0.1);
  in.addValue(2, 10, 0.2);
  in.addValue(3, 30, 0.3);
  in.addValue(4, 0, 0.4);
  in.sortByTime();
  const clap_input_events_t* list = in.list();
  ASSERT_EQ(list->size(list), 4u);
  // The times are 30, 10, 30 and 0 for ids 1 to 4. Sorted, that is id 4 at 0, id 2 at 10, then ids
  // 1 and 3 at 30 in the order they were added.
  const clap_id expected[] = {4, 2, 1, 3};
  for (uint32_t i = 0; i < 4; ++i) {
    const auto* e = reinterpret_cast<const clap_event_param_value_t*>(list->get(list, i));
    EXPECT_EQ(e->param_id, expected[i]) << i;
    EXPECT_EQ(e->header.type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(e->header.size, sizeof(clap_event_param_value_t));
  }
  EXPECT_EQ(list->get(list, 4), nullptr);
}

TEST(ClapHostTest, StateStreamShowsItsFaults) {
  const std::vector<uint8_t> bytes{1, 2, 3, 4, 5, 6, 7, 8};
  const struct {
    const char* name;
    size_t mostPerCall, failsFrom;
    int undeliveredFill;
    bool claimsMore;
    int64_t first, second;  // what two reads of 5 report
    uint8_t fourth;         // the first read's fourth byte
  } cases[] = {
      {"plain", SIZE_MAX, SIZE_MAX, -1, false, 5, 3, 4},
      {"in pieces of 2", 2, SIZE_MAX, 0x55, false, 2, 2, 0x55},
      {"failing from 3", SIZE_MAX, 3, 0xAA, false, 3, -1, 0xAA},
      {"claiming more", SIZE_MAX, SIZE_MAX, -1, true, 6, 6, 4},
  };
  // Two reads of 5 run over 8 bytes. Plain gives 5 and then the 3 left. In pieces of 2, only two
  // bytes arrive and the fill value 0x55 lands in the fourth. Failing from 3 delivers three bytes,
  // then returns -1. Claiming more reports 6 for each read, one above the 5 asked for.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateStream stream(bytes);
    stream.mostPerCall = c.mostPerCall;
    stream.failsFrom = c.failsFrom;
    stream.undeliveredFill = c.undeliveredFill;
    stream.claimsMoreThanAsked = c.claimsMore;
    const clap_istream_t* in = stream.input();
    uint8_t buffer[5] = {};
    EXPECT_EQ(in->read(in, buffer, 5), c.first);
    EXPECT_EQ(buffer[3], c.fourth);
    EXPECT_EQ(in->read(in, buffer, 5), c.second);
    EXPECT_EQ(stream.calls, 2);
  }
  StateStream out;
  out.mostPerCall = 3;
  const clap_ostream_t* o = out.output();
  EXPECT_EQ(o->write(o, bytes.data(), 8), 3);
  EXPECT_EQ(o->write(o, bytes.data() + 3, 5), 3);
  EXPECT_EQ(out.bytes, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6));
  // Two writes of 3 have brought the stream to position 6, so the next write starts at the failing
  // position and returns -1.
  out.failsFrom = 6;
  EXPECT_EQ(o->write(o, bytes.data() + 6, 2), -1);
}

}  // namespace
}  // namespace tarnwick::host::clap
