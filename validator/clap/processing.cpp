#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <stdexcept>

#include "validator/clap/checks.h"
#include "validator/output_comparison.h"
#include "validator/supervisor.h"

namespace tarnwick::validator::clap {
namespace {

// Instances compared bit for bit each draw what noise they make from the C
// library's generator as they are made, so it starts alike for each.
std::unique_ptr<ClapInstance> comparableInstance(Session& s, double rate = 44100) {
  std::srand(1);
  return s.instance(rate);
}

// Processes and throws the verdict's reason if the calls were not clean.
Output render(Session& s, ClapInstance& p, int64_t frames, int32_t block, const InputEvents* events,
              int64_t& position, const char* what) {
  Output output;
  CallRecord record;
  Outcome clean = s.verdict(
      s.process(p, 44100, false, frames, block, Signal{}, position, events, &output, &record),
      record, {});
  if (clean.kind == Outcome::Fail) throw std::runtime_error(std::string(what) + ": " + clean.text);
  return output;
}

// One value event of a check's making.
struct Event {
  uint32_t time;
  clap_id id;
  double value;
  void* cookie;
};

// The events as a list of a call (at its first frame, with atStart).
struct EventList : InputEvents {
  explicit EventList(const std::vector<Event>& events, bool atStart = false) {
    for (const Event& e : events) addValue(e.id, atStart ? 0 : e.time, e.value, e.cookie);
  }
};

// A random value for every parameter a host may set.
std::vector<Event> randomValues(Session& s) {
  std::vector<Event> events;
  for (const ParamInfo& info : s.writableParameters())
    events.push_back({0, info.id, Session::valueAt(info, s.random.uniform()), info.cookie});
  return events;
}

// A process call of no frames carrying the events, with null buffers or with
// valid ones.
void zeroFrameCall(ClapInstance& p, const InputEvents& events, bool nullBuffers) {
  float left = 0, right = 0, outLeft = 0, outRight = 0;
  float* inputs[2] = {&left, &right};
  float* outputs[2] = {&outLeft, &outRight};
  host::clap::OutputEvents received;
  host::clap::ProcessCall<float> call(p, inputs, outputs, 0, events, received);
  for (clap_audio_buffer_t& b : call.inputBuffers) b.channel_count = std::min(b.channel_count, 2u);
  for (clap_audio_buffer_t& b : call.outputBuffers) b.channel_count = std::min(b.channel_count, 2u);
  if (nullBuffers) {
    call.data.audio_inputs = nullptr;
    call.data.audio_outputs = nullptr;
    call.data.audio_inputs_count = call.data.audio_outputs_count = 0;
  }
  p.process(call.data);
}

constexpr int64_t kFrames = 2048;

// How values reach a fresh instance's processing: before it activates (at
// the first call's first frame, or flushed), or after a first stretch of
// 512 frames (at the next call's first frame, flushed, or in a call of no
// frames before it); or not at all.
enum class Delivery {
  Start,
  FlushInactive,
  FirstFrame,
  FlushActive,
  ZeroFrameNull,
  ZeroFrameValid,
  None
};

// The output of a fresh instance that takes the values as delivery says,
// over the first stretch and kFrames after it.
struct Run {
  Output output;
  std::vector<uint8_t> state;
};

Run deliver(Session& s, const std::vector<Event>& values, Delivery how) {
  const EventList events(values);
  std::unique_ptr<ClapInstance> p;
  if (how == Delivery::FlushInactive) {
    std::srand(1);
    p = s.instance(44100, false);
    step("flushing while inactive");
    host::clap::OutputEvents received;
    p->flush(events, received);
    if (!p->activate(44100, 1, kMaxBlock) || !p->startProcessing())
      throw std::runtime_error("activation after the flush was refused");
  } else {
    p = comparableInstance(s);
  }
  int64_t position = 0;
  Run run;
  run.output = render(s, *p, 512, 512, how == Delivery::Start ? &events : nullptr, position,
                      "the first stretch");
  if (how == Delivery::FlushActive) {
    step("flushing while active");
    host::clap::OutputEvents received;
    p->flush(events, received);
  } else if (how == Delivery::ZeroFrameNull || how == Delivery::ZeroFrameValid) {
    step(std::string("a call of no frames with ") +
         (how == Delivery::ZeroFrameNull ? "null" : "valid") + " buffers");
    zeroFrameCall(*p, events, how == Delivery::ZeroFrameNull);
  }
  step("processing after it");
  append(run.output, render(s, *p, kFrames, 512, how == Delivery::FirstFrame ? &events : nullptr,
                            position, "processing after it"));
  if (p->state) run.state = savedState(*p, "saving");
  return run;
}

// Whether values delivered each way act as the same values at the first
// frame of the call that follows: before activation, the first call's.
Outcome deliveredAlike(Session& s, const std::vector<std::pair<Delivery, std::string>>& ways,
                       const std::string& passDetail) {
  const std::vector<Event> values = randomValues(s);
  if (values.empty()) return Outcome::skip("the plug-in has no parameters a host may set");
  const Run none = deliver(s, values, Delivery::None);
  std::vector<std::string> faults;
  bool heard = false;
  for (const auto& [how, what] : ways) {
    const Run given =
        deliver(s, values, how == Delivery::FlushInactive ? Delivery::Start : Delivery::FirstFrame);
    heard = heard || !sameBits(given.output, none.output) || given.state != none.state;
    const Run run = deliver(s, values, how);
    if (!sameBits(run.output, given.output))
      faults.push_back(what +
                       " do not reach the next call's output as values at its first frame "
                       "do: it differs at " +
                       firstOutputDifference(run.output, given.output));
    else if (run.state != given.state)
      faults.push_back(what + " leave another state than the same values at a first frame: " +
                       firstDifference(given.state, run.state));
  }
  return Outcome::of(faults,
                     counted(static_cast<int64_t>(values.size()), "parameter", "parameters") + " " +
                         passDetail +
                         (heard ? "" : " (the values make no difference to output or state)"));
}

Outcome flush(Session& s) {
  if (!s.instance(44100, false)->params)
    return Outcome::skip("the plug-in has no params extension");
  // What get_value reports after an inactive flush: the values flushed, to
  // a float's precision (plug-ins may keep them as floats).
  const std::vector<Event> values = randomValues(s);
  if (!values.empty()) {
    auto p = s.instance(44100, false);
    host::clap::OutputEvents received;
    step("flushing while inactive, then reading the values");
    p->flush(EventList(values), received);
    for (const Event& e : values) {
      double now = 0;
      const ParamInfo* info = nullptr;
      for (const ParamInfo& i : s.parameters)
        if (i.id == e.id) info = &i;
      const double tolerance = 1e-6 * std::max(1.0, info->max - info->min);
      if (!p->paramValue(e.id, now) || !(std::fabs(now - e.value) <= tolerance))
        return Outcome::fail("after a flush of " + number(e.value) + " to parameter ID " +
                             std::to_string(e.id) + " while inactive, it reports the value " +
                             number(now));
    }
  }
  return deliveredAlike(s,
                        {{Delivery::FlushInactive, "values flushed before activation"},
                         {Delivery::FlushActive, "values flushed between process calls"}},
                        "flushed while inactive and while active read back and act as the same "
                        "values at the next call's first frame");
}

Outcome zeroFrameProcess(Session& s) {
  return deliveredAlike(
      s,
      {{Delivery::ZeroFrameNull, "values in a call of no frames with null buffers"},
       {Delivery::ZeroFrameValid, "values in a call of no frames with valid buffers"}},
      "changed in calls of no frames, with null and with valid buffers, act as "
      "the same values at the next call's first frame");
}

// The render split at the frames the events take effect, each piece given
// its events at its first frame: what a call with the events should give.
Output splitRender(Session& s, const std::map<uint32_t, std::vector<Event>>& atFrame) {
  auto p = comparableInstance(s);
  int64_t position = 0;
  std::vector<uint32_t> starts = {0};
  for (const auto& [frame, events] : atFrame)
    if (frame > 0) starts.push_back(frame);
  starts.push_back(static_cast<uint32_t>(kFrames));
  Output split;
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    const auto found = atFrame.find(starts[i]);
    const EventList events(found != atFrame.end() ? found->second : std::vector<Event>{}, true);
    const int32_t length = static_cast<int32_t>(starts[i + 1] - starts[i]);
    append(split, render(s, *p, length, length, &events, position, "the split render"));
  }
  return split;
}

Output wholeCall(Session& s, const InputEvents& events) {
  auto p = comparableInstance(s);
  int64_t position = 0;
  return render(s, *p, kFrames, static_cast<int32_t>(kFrames), &events, position,
                "the call with the events");
}

std::string framesText(const std::map<uint32_t, std::vector<Event>>& atFrame) {
  std::string text;
  for (const auto& [frame, events] : atFrame)
    text += (text.empty() ? "" : ", ") + std::to_string(frame);
  return text;
}

Outcome eventsAtOffsets(Session& s) {
  const std::vector<ParamInfo> writable = s.writableParameters();
  if (writable.empty()) return Outcome::skip("the plug-in has no parameters a host may set");
  // Several parameters, each with several values in order, at frames drawn
  // at random (the first frame and the last among the chances), the list in
  // time order as the interface asks.
  const size_t used = std::min<size_t>(writable.size(), 4);
  std::vector<size_t> order(writable.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (size_t i = 0; i < used; ++i)
    std::swap(order[i],
              order[i + static_cast<size_t>(s.random.below(static_cast<int>(order.size() - i)))]);
  std::vector<Event> sorted;
  for (size_t k = 0; k < used; ++k) {
    const ParamInfo& info = writable[order[k]];
    std::vector<uint32_t> frames;
    while (frames.size() < 3) {
      const int choice = s.random.below(8);
      const uint32_t frame = static_cast<uint32_t>(choice == 0   ? 0
                                                   : choice == 1 ? kFrames - 1
                                                                 : s.random.below(kFrames));
      if (std::find(frames.begin(), frames.end(), frame) == frames.end()) frames.push_back(frame);
    }
    for (uint32_t frame : frames)
      sorted.push_back({frame, info.id, Session::valueAt(info, s.random.uniform()), info.cookie});
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Event& a, const Event& b) { return a.time < b.time; });
  std::map<uint32_t, std::vector<Event>> atFrame;
  for (const Event& e : sorted) atFrame[e.time].push_back(e);

  step("one call with the events at their frames");
  const Output whole = wholeCall(s, EventList(sorted));
  step("the same split at the events' frames");
  const Output split = splitRender(s, atFrame);
  const std::string frames = framesText(atFrame);
  if (!sameBits(whole, split)) {
    // A call whose events all take effect at its start is a plug-in that
    // applies them per call, not per frame.
    step("the call with every event at its start");
    const bool atStart = sameBits(whole, wholeCall(s, EventList(sorted, true)));
    const std::string difference = "a call with events at frames " + frames +
                                   " differs from the render split there with "
                                   "each event at the start of its piece, from " +
                                   firstOutputDifference(whole, split);
    if (!atStart) return Outcome::fail(difference);
    if (s.ourFamily) return Outcome::fail(difference + "; it applies a call's events at its start");
    return Outcome::warn("events take effect at the start of their call, not at their frames (" +
                         frames + " of " + std::to_string(kFrames) + ")");
  }
  if (!s.ourFamily)
    return Outcome::pass(counted(static_cast<int64_t>(used), "parameter", "parameters") +
                         " changed at frames " + frames + " of " + std::to_string(kFrames) +
                         " match the split render bit for bit");

  // Ours also take events out of time order at the previous event's time,
  // events past the call at its last frame, and ignore values that are not
  // finite.
  std::vector<Event> disordered;
  for (int i = 0; i < 8; ++i) {
    const ParamInfo& info =
        writable[order[static_cast<size_t>(s.random.below(static_cast<int>(used)))]];
    disordered.push_back({static_cast<uint32_t>(s.random.below(kFrames)), info.id,
                          Session::valueAt(info, s.random.uniform()), info.cookie});
  }
  const ParamInfo& first = writable[order[0]];
  disordered.insert(disordered.begin() + 3,
                    {0, first.id, std::numeric_limits<double>::quiet_NaN(), first.cookie});
  disordered.insert(disordered.begin() + 6,
                    {0, first.id, std::numeric_limits<double>::infinity(), first.cookie});
  disordered.push_back({static_cast<uint32_t>(kFrames + 100), first.id,
                        Session::valueAt(first, s.random.uniform()), first.cookie});
  std::map<uint32_t, std::vector<Event>> takesEffect;
  uint32_t reached = 0;
  for (const Event& e : disordered) {
    if (!std::isfinite(e.value)) continue;
    reached = std::min(std::max(reached, e.time), static_cast<uint32_t>(kFrames - 1));
    takesEffect[reached].push_back(e);
  }
  std::string times;
  for (const Event& e : disordered) times += (times.empty() ? "" : ", ") + std::to_string(e.time);
  step("one call with events out of order");
  const Output jumbled = wholeCall(s, EventList(disordered));
  step("the same split where they take effect");
  const Output expected = splitRender(s, takesEffect);
  if (!sameBits(jumbled, expected))
    return Outcome::fail(
        "a call with events at frames " + times +
        " in that order (two values not "
        "finite among them) differs from the render split where they take effect (" +
        framesText(takesEffect) + "), from " + firstOutputDifference(jumbled, expected));
  return Outcome::pass(counted(static_cast<int64_t>(used), "parameter", "parameters") +
                       " changed at frames " + frames + " of " + std::to_string(kFrames) +
                       " match the split render bit for bit; out of order, "
                       "past the call and not finite, events act as ours should");
}

Outcome activation(Session& s) {
  auto p = s.instance();
  const Rates r = ratesFor(s.settings.quick);
  ProcessStats all;
  for (size_t i = 0; i < r.count; ++i)
    for (bool dbl : s.precisions()) {
      const double rate = r.rates[i];
      const std::string at = number(rate) + " Hz, " + bits(dbl);
      step("reactivating at " + at);
      p->deactivate();
      if (!p->activate(rate, 1, kMaxBlock) || !p->startProcessing())
        return Outcome::fail("activation at " + number(rate) + " Hz was refused");
      if (std::string problem = blocksAtRate(s, *p, rate, dbl, all); !problem.empty())
        return Outcome::fail(problem);
    }
  // reset returns the processing to where a fresh instance starts, the
  // parameters as they are.
  step("processing, reset, processing again");
  Output afterReset;
  {
    auto q = comparableInstance(s);
    int64_t position = 0;
    render(s, *q, 4096, 512, nullptr, position, "before the reset");
    q->reset();
    position = 0;
    afterReset = render(s, *q, 4096, 512, nullptr, position, "after the reset");
  }
  step("a fresh instance");
  auto fresh = comparableInstance(s);
  int64_t position = 0;
  const Output first = render(s, *fresh, 4096, 512, nullptr, position, "a fresh instance");
  if (!sameBits(afterReset, first))
    return Outcome::fail(
        "after reset it does not process as a fresh instance does: it differs at " +
        firstOutputDifference(afterReset, first));
  // Our effect builds what it needs at activation and resets nothing: a
  // render deactivated and activated again half-way is the render straight.
  if (s.ownPlugin) {
    step("a render activated again half-way");
    Output again;
    {
      auto q = comparableInstance(s);
      int64_t at = 0;
      again = render(s, *q, 4096, 512, nullptr, at, "before activating again");
      q->deactivate();
      if (!q->activate(44100, 1, kMaxBlock) || !q->startProcessing())
        return Outcome::fail("activation again at 44100 Hz was refused");
      append(again, render(s, *q, 4096, 512, nullptr, at, "after activating again"));
    }
    step("the render straight");
    auto q = comparableInstance(s);
    int64_t at = 0;
    const Output straight = render(s, *q, 8192, 512, nullptr, at, "the render straight");
    if (!sameBits(again, straight))
      return Outcome::fail(
          "activated again at the same rate, it does not go on as it was: it differs at " +
          firstOutputDifference(again, straight));
  }
  return Outcome::pass(std::to_string(r.count) + " rates from " + number(r.rates[0]) + " to " +
                       number(r.rates[r.count - 1]) + " Hz, blocks of 1 to 4096 frames, " +
                       s.peakText(all) + "; after reset it processes as a fresh instance" +
                       (s.ownPlugin ? "; activated again, it goes on as it was" : ""));
}

}  // namespace

std::vector<Row> processingChecks(const Session&) {
  return {
      {"flush",
       "values flushed while inactive are what the plug-in then reports, and values flushed "
       "inactive or between process calls act as the same values at the next call's first frame",
       flush},
      {"zero-sample process with parameter events",
       "events given in a call of no frames, with null or valid buffers, act as the same events "
       "at the next call's first frame would, and nothing crashes",
       zeroFrameProcess},
      {"events at offsets and out of order",
       "one call with events at frames in it gives, bit for bit, what the same render split at "
       "those frames gives with each event at the start of its piece; for our own plug-ins, events "
       "out of order take effect at the previous event's time, past the call at its last frame, "
       "and values not finite are ignored",
       eventsAtOffsets},
      {"activation at 44.1 to 192 kHz",
       "deactivated and activated at a new rate, the plug-in processes blocks of 1 to 4096 frames "
       "cleanly at each rate in every precision it offers, and after reset as a fresh instance; "
       "our effect, activated again, goes on as it was",
       activation},
      {"output finite and within bound",
       "a tone with parameters moving, at 44.1 to 192 kHz in every precision offered, gives finite "
       "output within any bound, and silence after it no denormals",
       outputValues<Session>},
      {"no allocation in process",
       "process calls of every size, parameter changes with them, take and give back no heap "
       "memory on the processing thread",
       noAllocation<Session>},
  };
}

}  // namespace tarnwick::validator::clap
