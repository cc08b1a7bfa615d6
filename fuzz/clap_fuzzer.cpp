// CLAP calls with arbitrary events and states. Process and flush calls with
// any event lists: value changes of any parameter ID (ours and others) at any
// time, in or out of order and beyond the block, with any values
// (not-a-number, the infinities and values outside 0..1 included), and
// events of other types, spaces and sizes; blocks of any length on either
// path, in place or not, and sometimes without usable buffers. Between them,
// state loads from streams with any bytes that hand them over in pieces of
// any size, end early, fail part-way or report more than they were asked
// for; and resets.
//
// Checked: every output sample is finite and limited; a call with usable
// buffers (or no frames) continues and one without fails; a load succeeds
// exactly when the stream gave 40 bytes and reads nothing past them; after
// each load and at the end every parameter holds the last usable value sent
// for it (held to 0..1, rounded to the nearest float) or loaded (held to
// 0..1, not-a-number read as the default 0.5), as the host reads it and once
// processing has taken it.

#include <cstring>
#include <vector>

#include "clap_fuzz_support.h"
#include "value_model.h"

namespace {

using namespace tarnwick::fuzzing;
using tarnwick::testing::clap::EventList;
using tarnwick::testing::clap::ProcessCall;
using tarnwick::testing::clap::ReadStream;

constexpr uint32_t kMaxFrames = 1100;

uint32_t anyTime(FuzzedDataProvider& input, uint32_t frames) {
  if (input.ConsumeIntegralInRange<int>(0, 7) == 0) return input.ConsumeIntegral<uint32_t>();
  return input.ConsumeIntegralInRange<uint32_t>(0, frames + 2);
}

// Adds events to list, and to expected the values the usable ones leave.
void addEvents(FuzzedDataProvider& input, uint32_t frames, EventList& list, float* expected) {
  const int count = input.ConsumeIntegralInRange<int>(0, 24);
  for (int e = 0; e < count; ++e) {
    const clap_id id = input.ConsumeBool() ? input.ConsumeIntegralInRange<clap_id>(0, 9)
                                           : input.ConsumeIntegral<clap_id>();
    const uint32_t time = anyTime(input, frames);
    const double value = anyValue(input);
    if (input.ConsumeIntegralInRange<int>(0, 5) != 0) {
      list.addValue(time, id, value);
      float stored;
      if (id < 10 && storedValue(value, stored)) expected[id] = stored;
    } else {
      const uint16_t space =
          input.ConsumeBool() ? CLAP_CORE_EVENT_SPACE_ID : input.ConsumeIntegral<uint16_t>();
      const uint16_t type = input.ConsumeIntegralInRange<uint16_t>(0, 12);
      const uint32_t eventSize = input.ConsumeIntegralInRange<uint32_t>(
          sizeof(clap_event_header_t), sizeof(clap_event_param_value_t));
      list.addOther(time, space, type, eventSize, id, value);
      float stored;
      if (space == CLAP_CORE_EVENT_SPACE_ID && type == CLAP_EVENT_PARAM_VALUE &&
          eventSize == sizeof(clap_event_param_value_t) && id < 10 && storedValue(value, stored)) {
        expected[id] = stored;
      }
    }
  }
}

// The state and the values the host reads are the expected ones.
void checkValues(Instance& plugin, const float* expected) {
  const std::vector<unsigned char> state = plugin.state();
  check(state.size() == 40, "a save did not give 40 bytes");
  for (int i = 0; i < 10; ++i) {
    check(sameValue(stateValue(state, i), expected[i]), "a parameter holds another value");
  }
  checkState(plugin);
}

template <typename Sample>
void processCall(Instance& plugin, FuzzedDataProvider& input, const EventList& list,
                 uint32_t frames) {
  std::vector<Sample> in[2], out[2];
  for (int c = 0; c < 2; ++c) {
    in[c].resize(frames);
    out[c].resize(frames);
    for (Sample& s : in[c])
      s = static_cast<Sample>(input.ConsumeFloatingPointInRange<double>(-1.5, 1.5));
  }
  const bool inPlace = input.ConsumeBool();
  const bool usable = input.ConsumeIntegralInRange<int>(0, 7) != 0;
  Sample* outputs[2] = {inPlace ? in[0].data() : out[0].data(),
                        inPlace ? in[1].data() : out[1].data()};
  ProcessCall<Sample> call(in[0].data(), in[1].data(), outputs[0], outputs[1], frames, &list);
  if (!usable) call.input.channel_count = 1;
  const clap_process_status status = plugin.process(call.data);
  const bool expectOk = frames == 0 || usable;
  check(status == (expectOk ? CLAP_PROCESS_CONTINUE : CLAP_PROCESS_ERROR),
        "a process call answered wrongly");
  if (frames > 0 && usable) {
    for (int c = 0; c < 2; ++c) checkOutput(outputs[c], static_cast<int32_t>(frames));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  Instance plugin;
  check(static_cast<bool>(plugin), "no plug-in was made");
  check(plugin.activate(input.ConsumeFloatingPointInRange<double>(1.0, 400000.0), kMaxFrames),
        "activation failed");

  float expected[10];
  const std::vector<unsigned char> initial = plugin.state();
  for (int i = 0; i < 10; ++i) expected[i] = stateValue(initial, i);

  for (int call = 0; call < 8 && input.remaining_bytes() > 0; ++call) {
    switch (input.ConsumeIntegralInRange<int>(0, 7)) {
      case 0: {  // a state loaded between calls, from a stream of any shape
        const uint8_t shape = input.ConsumeIntegral<uint8_t>();
        ReadStream stream(
            input.ConsumeBytes<unsigned char>(input.ConsumeIntegralInRange<size_t>(0, 48)));
        stream.mostPerCall = (shape & 7) == 0 ? SIZE_MAX : (shape & 7);
        stream.failsFrom = (shape & 0x08) ? input.ConsumeIntegralInRange<size_t>(0, 48) : SIZE_MAX;
        stream.claimsMoreThanAsked = (shape & 0x10) != 0;
        const bool whole =
            stream.bytes.size() >= 40 && stream.failsFrom >= 40 && !stream.claimsMoreThanAsked;
        check(plugin.load(stream) == whole, "a load answered wrongly for its stream");
        check(stream.position <= 40, "a load read past the block");
        if (whole) {
          for (int i = 0; i < 10; ++i) expected[i] = restoredValue(stateValue(stream.bytes, i));
        }
        checkValues(plugin, expected);
        break;
      }
      case 1:
        plugin.plugin->reset(plugin.plugin);
        break;
      default: {
        const uint32_t frames = input.ConsumeIntegralInRange<uint32_t>(0, kMaxFrames);
        EventList list;
        addEvents(input, frames, list, expected);
        const int kind = input.ConsumeIntegralInRange<int>(0, 2);
        if (kind == 0) {
          plugin.flush(list);
        } else if (kind == 1) {
          processCall<float>(plugin, input, list, frames);
        } else {
          processCall<double>(plugin, input, list, frames);
        }
      }
    }
  }

  checkValues(plugin, expected);
  processAndCheck(plugin, 37);  // processing takes what a load queued
  checkValues(plugin, expected);
  return 0;
}
