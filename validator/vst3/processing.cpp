/*
 * Renders a test signal under different call patterns and judges the output's bits or its
 * soundness. The two checks on parameter changes make a fresh instance for each render, seeded
 * alike, so that a difference comes from how the changes were handed over. The sample-size and
 * rate checks do the opposite: they keep one instance through stop, setup and start, so that
 * leftovers of the earlier setting can show. The signal position is passed by reference and moves
 * on with each stretch processed, which lets a render be cut into pieces and still get the same
 * input.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <stdexcept>

#include "validator/output_comparison.h"
#include "validator/supervisor.h"
#include "validator/vst3/checks.h"

namespace tarnwick::validator::vst3 {
namespace {

// Instances compared bit for bit each draw what noise they make from the C
// library's generator as they are made, so it starts alike for each.
std::unique_ptr<Vst3Instance> comparableInstance(Session& s) {
  std::srand(1);
  return s.instance();
}

// A process call of no frames, how hosts hand over changes while no audio
// runs, with null buffers or with valid ones.
void zeroFrameCall(Vst3Instance& p, ParameterChanges& changes, bool nullBuffers) {
  // One sample for each channel, so that the pointers of the valid-buffer form refer to real
  // memory although the call has no frames to read or write.
  float left = 0, right = 0, outLeft = 0, outRight = 0;
  float* inputs[2] = {&left, &right};
  float* outputs[2] = {&outLeft, &outRight};
  // The arrays hold two pointers, so a wider main bus is cut to two channels; a missing one gives
  // none.
  const int32_t in = std::min(p.mainBusChannels(V3_INPUT), 2);
  const int32_t out = std::min(p.mainBusChannels(V3_OUTPUT), 2);
  ParameterChanges received;
  received.makeRoom(kReceivedQueues, kReceivedPoints);
  host::vst3::ProcessCall<float> call(inputs, in, outputs, out, 0, &changes, &received);
  if (nullBuffers) {
    // The bus counts go to zero along with the pointers, so that the null call is consistent: the
    // plug-in is told of no buses and not of buses without memory.
    call.data.num_input_buses = call.data.num_output_buses = 0;
    call.data.inputs = call.data.outputs = nullptr;
  }
  p.process(call.data);
}

Outcome zeroFrameChanges(Session& s) {
  const std::vector<ParameterInfo> writable = s.writableParameters();
  if (writable.empty()) return Outcome::skip("the plug-in has no parameters a host may set");
  std::vector<std::pair<v3_param_id, double>> values;
  // Drawn once, outside the render, so that every mode that gives changes gives the same values.
  for (const ParameterInfo& info : writable) values.push_back({info.id, s.random.uniform()});
  auto changesOf = [&](ParameterChanges& changes) {
    for (const auto& [id, value] : values) changes.add(id, {{0, value}});
  };
  constexpr int64_t kFrames = 2048;
  struct Run {
    Output output;
    std::vector<uint8_t> state;
  };
  // mode 0: the changes with the first block; 1, 2: in a call of no frames
  // before it, with null or valid buffers; 3: no changes.
  auto render = [&](int mode) {
    auto p = comparableInstance(s);
    ParameterChanges changes;
    if (mode != 3) changesOf(changes);
    if (mode == 1 || mode == 2) {
      step(std::string("a call of no frames with ") + (mode == 1 ? "null" : "valid") + " buffers");
      zeroFrameCall(*p, changes, mode == 1);
    }
    step("processing after it");
    Run run;
    int64_t position = 0;
    CallRecord record;
    // Four blocks of 512 frames. The changes go in here only for mode 0; modes 1 and 2 have
    // already delivered them, and giving them again would hide a plug-in that ignored the empty
    // call.
    ProcessStats stats = s.process(*p, 44100, false, kFrames, 512, Signal{}, position,
                                   mode == 0 ? &changes : nullptr, &run.output, &record);
    Outcome clean = s.verdict(stats, record, {});
    // The lambda returns a Run, which has no place for a failure, so a bad render leaves by
    // exception and ends the whole check.
    if (clean.kind == Outcome::Fail) throw std::runtime_error(clean.text);
    run.state = savedState(*p, "saving");
    return run;
  };
  const Run given = render(0), none = render(3);
  std::vector<std::string> faults;
  for (int mode : {1, 2}) {
    const Run flushed = render(mode);
    const std::string how = std::string("changes in a call of no frames with ") +
                            (mode == 1 ? "null" : "valid") + " buffers";
    // Output is compared first, and the state only if the output matches, so each mode gives at
    // most one fault. The state catches changes that cannot be heard in this signal.
    if (!sameBits(flushed.output, given.output))
      faults.push_back(how +
                       " do not reach the next call's output as changes at its first frame "
                       "do: it differs at " +
                       firstOutputDifference(flushed.output, given.output));
    else if (flushed.state != given.state)
      faults.push_back(how + " leave another state than the same changes at a first frame: " +
                       firstDifference(given.state, flushed.state));
  }
  // If the render with changes equals the one without, agreement proves little, and the pass text
  // says so.
  const bool heard = !sameBits(given.output, none.output) || given.state != none.state;
  return Outcome::of(faults,
                     std::to_string(writable.size()) +
                         " parameters changed in calls of no frames, with null and with "
                         "valid buffers, act as the same changes at the next call's first frame" +
                         (heard ? "" : " (the changes make no difference to output or state)"));
}

Outcome changesAtOffsets(Session& s) {
  const std::vector<ParameterInfo> writable = s.writableParameters();
  if (writable.empty()) return Outcome::skip("the plug-in has no parameters a host may set");
  const int32_t kFrames = 2048;
  // Several parameters, each with several points in order, at offsets drawn
  // at random (the first frame and the last among the chances).
  const size_t used = std::min<size_t>(writable.size(), 4);
  std::vector<std::pair<v3_param_id, std::vector<ParameterChanges::Point>>> queues;
  std::map<int32_t, std::vector<std::pair<v3_param_id, double>>> atFrame;
  std::vector<size_t> order(writable.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // A shuffle that settles just the first places: each is swapped with itself or one behind it.
  // The parameters used are thus distinct and drawn from the whole list, with no need to order the
  // rest.
  for (size_t i = 0; i < used; ++i)
    std::swap(order[i],
              order[i + static_cast<size_t>(s.random.below(static_cast<int>(order.size() - i)))]);
  for (size_t k = 0; k < used; ++k) {
    const v3_param_id id = writable[order[k]].id;
    std::vector<int32_t> offsets;
    // An offset already drawn is thrown away and drawn again, so one parameter has three different
    // frames; two parameters may still share one.
    while (offsets.size() < 3) {
      const int choice = s.random.below(8);
      // Of eight choices, 0 gives the first frame and 1 the last, 2047; the other six draw from
      // the whole block. The edges thus come up far more often than by plain chance.
      const int32_t offset = choice == 0 ? 0 : choice == 1 ? kFrames - 1 : s.random.below(kFrames);
      if (std::find(offsets.begin(), offsets.end(), offset) == offsets.end())
        offsets.push_back(offset);
    }
    // The points of a VST3 queue must come in order of their offsets.
    std::sort(offsets.begin(), offsets.end());
    std::vector<ParameterChanges::Point> points;
    for (int32_t offset : offsets) {
      const double value = s.random.uniform();
      points.push_back({offset, value});
      // The same changes are kept a second time by frame. The map is sorted, so the split render
      // can take its cuts from it in order, and parameters that change at one frame share a cut.
      atFrame[offset].push_back({id, value});
    }
    queues.push_back({id, points});
  }

  step("one call with the points at their offsets");
  Output whole;
  {
    auto p = comparableInstance(s);
    ParameterChanges changes;
    for (const auto& [id, points] : queues) changes.add(id, points);
    int64_t position = 0;
    CallRecord record;
    // Block size and length are both 2048, so all the points arrive in a single call.
    Outcome clean = s.verdict(s.process(*p, 44100, false, kFrames, kFrames, Signal{}, position,
                                        &changes, &whole, &record),
                              record, {});
    if (clean.kind == Outcome::Fail)
      return Outcome::fail("the call with the points: " + clean.text);
  }
  step("the same split at the points, each change at the start of its piece");
  Output split;
  {
    auto p = comparableInstance(s);
    int64_t position = 0;
    // The cuts, with both ends. Points at 0, 300 and 2047 give 0, 300, 2047 and 2048, so pieces of
    // 300, 1747 and 1 frames. Frame 0 is there already; adding it again would make a piece of no
    // frames.
    std::vector<int32_t> starts = {0};
    for (const auto& [frame, changes] : atFrame)
      if (frame > 0) starts.push_back(frame);
    starts.push_back(kFrames);
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
      ParameterChanges changes;
      // The first piece has no entry when no point fell on frame 0, and then goes out with an
      // empty set of changes.
      if (auto found = atFrame.find(starts[i]); found != atFrame.end())
        for (const auto& [id, value] : found->second) changes.add(id, {{0, value}});
      Output piece;
      CallRecord record;
      const int32_t length = starts[i + 1] - starts[i];
      // The position carries over from piece to piece, so together they get the very signal the
      // single call had; without that the bits could not match.
      Outcome clean = s.verdict(s.process(*p, 44100, false, length, length, Signal{}, position,
                                          &changes, &piece, &record),
                                record, {});
      if (clean.kind == Outcome::Fail) return Outcome::fail("the split render: " + clean.text);
      append(split, piece);
    }
  }
  std::string points;
  for (const auto& [frame, changes] : atFrame)
    points += (points.empty() ? "" : ", ") + std::to_string(frame);
  if (!sameBits(whole, split))
    return Outcome::fail("a call with changes at offsets " + points +
                         " differs from the render split there with each change at the start of "
                         "its piece, from " +
                         firstOutputDifference(whole, split));
  return Outcome::pass(std::to_string(used) + " parameters changed at offsets " + points + " of " +
                       std::to_string(kFrames) + " frames match the split render bit for bit");
}

Outcome sampleSizeSwitch(Session& s) {
  if (!s.doubleOffered) return Outcome::skip("the plug-in does not offer 64-bit processing");
  auto p = s.instance();
  int64_t position = 0;
  ProcessStats all;
  CallRecord record;
  // Back to 32-bit at the end, so that both directions of the switch are tried on one instance.
  for (bool dbl : {false, true, false}) {
    step(std::string("switching to ") + bits(dbl));
    // VST3 has the sample size set while the plug-in is inactive, so each round stops before its
    // setup, the first one included.
    p->stop();
    const v3_result setUp = p->setup(44100, dbl ? V3_SAMPLE_64 : V3_SAMPLE_32, kMaxBlock);
    if (setUp != V3_OK)
      return Outcome::fail(std::string("setup_processing for ") + bits(dbl) +
                           " while inactive answered " + host::vst3::resultText(setUp));
    if (p->start() != V3_OK)
      return Outcome::fail(std::string("will not start again for ") + bits(dbl));
    step(std::string("processing ") + bits(dbl));
    ProcessStats stats =
        s.process(*p, 44100, dbl, 8192, 512, Signal{}, position, nullptr, nullptr, &record);
    Outcome clean = s.verdict(stats, record, {});
    if (clean.kind == Outcome::Fail)
      return Outcome::fail(std::string("after switching to ") + bits(dbl) + ": " + clean.text);
    all.merge(stats);
  }
  return Outcome::pass("32-bit, 64-bit and 32-bit again, each set up while inactive, " +
                       s.peakText(all));
}

Outcome reactivation(Session& s) {
  auto p = s.instance();
  const Rates rates = ratesFor(s.settings.quick);
  const size_t rateCount = rates.count;
  ProcessStats all;
  for (bool dbl : s.precisions()) {
    // One instance goes through all the rates and precisions, so buffers or coefficients kept from
    // an earlier rate have a chance to show.
    for (size_t r = 0; r < rateCount; ++r) {
      const double rate = rates[r];
      const std::string at = number(rate) + " Hz, " + bits(dbl);
      step("reactivating at " + at);
      p->stop();
      const v3_result setUp = p->setup(rate, dbl ? V3_SAMPLE_64 : V3_SAMPLE_32, kMaxBlock);
      if (setUp != V3_OK)
        return Outcome::fail("setup_processing at " + at + " answered " +
                             host::vst3::resultText(setUp));
      if (p->start() != V3_OK) return Outcome::fail("will not start again at " + at);
      // Returns a description of what went wrong, or nothing, and adds its statistics to the total
      // that the peak in the pass text comes from.
      if (std::string problem = blocksAtRate(s, *p, rate, dbl, all); !problem.empty())
        return Outcome::fail(problem);
    }
  }
  return Outcome::pass(std::to_string(rateCount) + " rates from " + number(rates[0]) + " to " +
                       number(rates[rateCount - 1]) + " Hz, blocks of 1 to 4096 frames, " +
                       s.peakText(all));
}

}  // namespace

std::vector<Row> processingChecks(const Session&) {
  std::vector<Row> rows = {
      {"zero-sample process with parameter changes",
       "changes given in a call of no frames, with null or valid buffers, are applied as the same "
       "changes at the next call's first frame would be, and nothing crashes",
       zeroFrameChanges},
      {"changes at offsets",
       "one call with changes at offsets in it gives, bit for bit, what the same render split at "
       "those frames gives with each change at the start of its piece",
       changesAtOffsets},
      {"sample-size switch",
       "32-bit, 64-bit and 32-bit processing again, each set up while inactive, gives clean output",
       sampleSizeSwitch},
      {"reactivation at 44.1 to 192 kHz",
       "deactivated, set up at a new rate and activated, the plug-in processes blocks of 1 to 4096 "
       "frames cleanly at each rate",
       reactivation},
  };
  // The last two checks are templates over the session type, instantiated here with VST3's
  // session.
  rows.push_back({"output finite and within bound",
                  "a tone with parameters moving, at 44.1 to 192 kHz in every precision offered, "
                  "gives finite output within any bound, and silence after it no denormals",
                  outputValues<Session>});
  rows.push_back({"no allocation in process",
                  "process calls of every size, parameter changes with them, take and give back no "
                  "heap memory on the processing thread",
                  noAllocation<Session>});
  return rows;
}

}  // namespace tarnwick::validator::vst3
