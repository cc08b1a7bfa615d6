// The VST 2.4 checks in the order they run: each with its name in the report
// and what passing it proves.
#include <iterator>
#include <limits>

#include "validator/vst2/checks.h"

namespace tarnwick::validator::vst2 {
namespace {

constexpr float kRates[] = {8000, 22050, 44100, 48000, 88200, 96000, 192000, 384000};
constexpr float kQuickRates[] = {8000, 44100, 384000};

// Rows share what they prove when they differ only in their arguments.
constexpr const char* kProcessingProves =
    "every block size from 1 to 4096 frames, and a zero-frame call, is processed at this rate: "
    "every output written, finite and within any bound, nothing written past the block or into "
    "the inputs";
constexpr const char* kHostileProves =
    "input that is not a finite number, or is denormal, leaves the output finite (and within any "
    "bound) once the input is sane again";

}  // namespace

Check recordCheck(Session& s) {
  return {"create an instance and read its record",
          "the entry point gives a record that can be processed with: replacing processing, sane "
          "channel counts, entries for what it announces",
          [&s] {
            s.beginCheck(1);
            return s.readRecord();
          },
          Isolation::ThisProcess};
}

std::vector<Check> checks(Session& s) {
  std::vector<Check> table;
  // Check numbers start after the record's, which is 1.
  auto add = [&](std::string name, std::string_view proves, std::function<Outcome()> run) {
    const int index = static_cast<int>(table.size()) + 2;
    table.push_back({std::move(name), proves, [&s, index, run = std::move(run)] {
                       s.beginCheck(index);
                       return run();
                     }});
  };
  add("open and close many instances",
      "instances open and close one after another and many at once, in any order, none depending "
      "on another",
      [&] { return manyInstances(s); });
  add("identity, version and category",
      "the names come back within their buffers, the interface version is 2.4 or later and the "
      "category is one there is",
      [&] { return identity(s); });
  add("capability questions, odd ones included",
      "every capability question, empty, long and odd ones too, is answered -1, 0 or 1",
      [&] { return capabilityQuestions(s); });
  add("parameter values and texts",
      "parameters start within 0 to 1, with names, labels and displays within 8 characters and "
      "terminated",
      [&] { return parameterTexts(s); });
  add("parameter requests with out-of-range indices",
      "requests for parameters that do not exist change nothing and write no text out of bounds",
      [&] { return outOfRangeParameters(s); });
  add("program requests with out-of-range indices",
      "program names stay within their buffers and selecting programs that do not exist changes "
      "nothing",
      [&] { return programs(s); });
  add("odd sample rates and block sizes",
      "zero, negative, NaN, infinite and absurd rates and block sizes are taken, and sane ones "
      "after them process cleanly",
      [&] { return oddRates(s); });
  add("processing switched on and off out of order",
      "repeated and out-of-order switching on and off and a second open leave processing clean",
      [&] { return outOfOrderSwitching(s); });
  add("requests with empty structures and out-of-range channels",
      "requests that point to empty structures or name channels that do not exist are answered "
      "without harm",
      [&] { return structRequests(s); });
  add("editor requests", "a plug-in without an editor answers the editor's requests without one",
      [&] { return editorRequests(s); });
  add("bypass, precision, pan law and other requests",
      "the remaining requests are answered, with MIDI channel counts from 0 to 16",
      [&] { return otherRequests(s); });
  add("retired and undefined request codes",
      "request codes the interface retired or never defined are answered without harm",
      [&] { return undefinedRequests(s); });
  const bool quick = s.settings.quick;
  const float* rates = quick ? kQuickRates : kRates;
  const size_t rateCount = quick ? std::size(kQuickRates) : std::size(kRates);
  for (bool dbl : {false, true}) {
    for (size_t r = 0; r < rateCount; ++r) {
      const float rate = rates[r];
      const std::string name = std::string(bits(dbl)) + " processing at " +
                               std::to_string(static_cast<int>(rate)) + " Hz";
      if (dbl && !s.doubleOffered) {
        add(name, kProcessingProves,
            [] { return Outcome::skip("the plug-in does not offer 64-bit processing"); });
        continue;
      }
      add(name, kProcessingProves, [&s, rate, dbl] { return processingRates(s, rate, dbl); });
    }
  }
  for (bool dbl : s.precisions()) {
    const std::string b = bits(dbl);
    add(b + " in-place processing",
        "output into the input buffers matches output into separate ones, within the spread "
        "between two instances",
        [&s, dbl] { return inPlace(s, dbl); });
    add(b + " silence in", "silence in gives output below -80 dBFS and no denormals",
        [&s, dbl] { return silence(s, dbl); });
    add(b + " NaN input", kHostileProves, [&s, dbl] {
      return hostileInput(s, dbl, std::numeric_limits<double>::quiet_NaN(), "NaN");
    });
    add(b + " infinite input", kHostileProves, [&s, dbl] {
      return hostileInput(s, dbl, std::numeric_limits<double>::infinity(), "+infinity");
    });
    add(b + " negative infinite input", kHostileProves, [&s, dbl] {
      return hostileInput(s, dbl, -std::numeric_limits<double>::infinity(), "-infinity");
    });
    add(b + " denormal input", kHostileProves, [&s, dbl] {
      const double tiny = dbl ? std::numeric_limits<double>::denorm_min() * 1e5
                              : double(std::numeric_limits<float>::denorm_min()) * 1e3;
      return hostileInput(s, dbl, tiny, "denormals");
    });
  }
  add("parameter fuzzing",
      "random settings read back within 0 to 1, display within bounds, and processing stays clean",
      [&] { return parameterFuzz(s); });
  add("state save, change, restore, save again (bank)",
      "a saved bank state, restored over other settings, saves again byte for byte",
      [&] { return stateRoundTrip(s, false); });
  add("state save, change, restore, save again (program)",
      "a saved program state, restored over other settings, saves again byte for byte",
      [&] { return stateRoundTrip(s, true); });
  add("bad and short state blocks",
      "bad, short and long state blocks are taken without a read past their end, and texts and "
      "processing stay sane",
      [&] { return badStateBlocks(s); });
  add("two instances side by side",
      "two instances share no parameters, state or audio, and one goes on after the other closes",
      [&] { return twoInstances(s); });
  add("parameters automated from a second thread during processing",
      "parameters set and shown from another thread while processing runs keep the output clean "
      "and the texts within bounds",
      [&] { return threadedAutomation(s); });
  add("floating-point control of the caller",
      "processing gives the caller's rounding and flush-to-zero modes back unchanged",
      [&] { return floatingPointControl(s); });
  add("suspend, resume and close",
      "suspending, resuming and rate changes between them keep processing clean, and close is "
      "answered",
      [&] { return suspendResume(s); });
  return table;
}

}  // namespace tarnwick::validator::vst2
