// CLAP process and flush calls with arbitrary event lists: value changes of
// any parameter ID (ours and others) at any time, in or out of order and
// beyond the block, with any values (not-a-number, the infinities and values
// outside 0..1 included), and events of other types, spaces and sizes;
// blocks of any length on either path, in place or not, and sometimes
// without usable buffers; states loaded between calls while active, and
// resets.
//
// Checked: every output sample is finite and limited; a call with usable
// buffers (or no frames) continues and one without fails; after the calls
// each parameter holds the last usable value sent for it or loaded (held to
// 0..1, rounded to the nearest float).

#include <cstring>
#include <vector>

#include "clap_fuzz_support.h"
#include "value_model.h"

namespace {

using namespace tarnwick::fuzzing;
using tarnwick::testing::clap::EventList;
using tarnwick::testing::clap::ProcessCall;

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
      const uint16_t space = input.ConsumeBool() ? CLAP_CORE_EVENT_SPACE_ID : input.ConsumeIntegral<uint16_t>();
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

template <typename Sample>
void processCall(Instance& plugin, FuzzedDataProvider& input, const EventList& list,
                 uint32_t frames) {
  std::vector<Sample> in[2], out[2];
  for (int c = 0; c < 2; ++c) {
    in[c].resize(frames);
    out[c].resize(frames);
    for (Sample& s : in[c]) s = static_cast<Sample>(input.ConsumeFloatingPointInRange<double>(-1.5, 1.5));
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
      case 0: {  // a state loaded between calls
        std::vector<unsigned char> block(40);
        for (int i = 0; i < 10; ++i) {
          const float value = static_cast<float>(input.ConsumeProbability<double>());
          std::memcpy(block.data() + 4 * i, &value, 4);
          expected[i] = value;
        }
        check(plugin.load(block), "a whole state did not load");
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

  const std::vector<unsigned char> final = plugin.state();
  check(final.size() == 40, "a save did not give 40 bytes");
  for (int i = 0; i < 10; ++i) {
    check(sameValue(stateValue(final, i), expected[i]), "a parameter holds another value");
  }
  checkState(plugin);
  processAndCheck(plugin, 37);
  return 0;
}
