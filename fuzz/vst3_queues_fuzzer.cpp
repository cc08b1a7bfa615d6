// VST3 processing with arbitrary parameter queues: any parameter IDs (ours,
// others, repeated), any number of points at any offsets in any order, any
// normalised values (not-a-number, the infinities and values outside 0..1
// included), points the host will not give; blocks of any length on either
// path, in place or not, and sometimes without usable buffers.
//
// Checked: every output sample is finite and limited; a call with usable
// buffers succeeds and one without fails; after the calls each parameter
// holds the last usable value its first queue sent (held to 0..1, rounded to
// the nearest float), the controller aside, which follows only the host.

#include <cstring>
#include <limits>
#include <vector>

#include "value_model.h"
#include "vst3_fuzz_support.h"

namespace {

using namespace tarnwick::fuzzing;
using tarnwick::testing::vst3::ParameterChanges;
using tarnwick::testing::vst3::ProcessCall;

constexpr int32_t kMaxFrames = 1100;

int32_t anyOffset(FuzzedDataProvider& input, int32_t frames) {
  if (input.ConsumeIntegralInRange<int>(0, 7) == 0) return input.ConsumeIntegral<int32_t>();
  return input.ConsumeIntegralInRange<int32_t>(-2, frames + 2);
}

template <typename Sample>
void processCall(Plugin& plugin, FuzzedDataProvider& input, ParameterChanges& changes,
                 int32_t frames) {
  std::vector<Sample> in[2], out[2];
  for (int c = 0; c < 2; ++c) {
    in[c].resize(static_cast<size_t>(frames > 0 ? frames : 0));
    out[c].resize(in[c].size());
    for (Sample& s : in[c]) {
      s = static_cast<Sample>(input.ConsumeFloatingPointInRange<double>(-1.5, 1.5));
    }
  }
  const bool inPlace = input.ConsumeBool();
  const bool usable = input.ConsumeIntegralInRange<int>(0, 7) != 0;
  Sample* outputs[2] = {inPlace ? in[0].data() : out[0].data(),
                        inPlace ? in[1].data() : out[1].data()};
  ProcessCall<Sample> call(in[0].data(), in[1].data(), outputs[0], outputs[1], frames, &changes);
  if (!usable) call.inputBus.num_channels = 0;
  const v3_result result = plugin.process(call.data);
  const bool expectOk = frames == 0 || (frames > 0 && usable);
  check(result == (expectOk ? V3_OK : static_cast<v3_result>(V3_INVALID_ARG)),
        "a process call answered wrongly");
  if (frames > 0) {
    for (int c = 0; c < 2; ++c) checkOutput(outputs[c], frames);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  Plugin plugin;
  check(static_cast<bool>(plugin), "no plug-in was made");
  plugin.start(input.ConsumeFloatingPointInRange<double>(1.0, 400000.0), V3_SAMPLE_32);

  float expected[10];
  const std::vector<unsigned char> initial = plugin.state();
  for (int i = 0; i < 10; ++i) expected[i] = stateValue(initial, i);

  for (int call = 0; call < 8 && input.remaining_bytes() > 0; ++call) {
    const int32_t frames = input.ConsumeIntegralInRange<int32_t>(-2, kMaxFrames);
    ParameterChanges changes;
    bool queued[10] = {};
    const int queues = input.ConsumeIntegralInRange<int>(0, 12);
    for (int q = 0; q < queues; ++q) {
      const v3_param_id id = input.ConsumeBool() ? input.ConsumeIntegralInRange<v3_param_id>(0, 9)
                                                 : input.ConsumeIntegral<v3_param_id>();
      std::vector<ParameterChanges::Point> points(input.ConsumeIntegralInRange<size_t>(0, 16));
      for (auto& point : points) point = {anyOffset(input, frames), anyValue(input)};
      const int32_t failing = input.ConsumeIntegralInRange<int32_t>(-1, 16);
      changes.addWithFailingPoint(id, points, failing);
      // The model: the first queue of a parameter counts, its last usable point wins.
      if (id >= 10 || queued[id]) continue;
      queued[id] = true;
      for (size_t p = 0; p < points.size(); ++p) {
        float stored;
        if (static_cast<int32_t>(p) != failing && storedValue(points[p].value, stored)) {
          expected[id] = stored;
        }
      }
    }
    if (input.ConsumeBool()) {
      processCall<float>(plugin, input, changes, frames);
    } else {
      processCall<double>(plugin, input, changes, frames);
    }
  }

  const std::vector<unsigned char> final = plugin.state();
  check(final.size() == 40, "a save did not give 40 bytes");
  for (int i = 0; i < 10; ++i) {
    check(sameValue(stateValue(final, i), expected[i]), "a parameter holds another value");
  }
  processAndCheck(plugin, 37);
  return 0;
}
