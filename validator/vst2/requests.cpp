/*
 * Sends a plug-in the interface's requests, valid ones and ones with impossible indices, values or
 * codes, and judges the answers, the texts and whether anything changed. Checks work on instances
 * of their own, most of them left switched off. Several disturb the plug-in first and then call
 * the session's processesCleanly, so damage that no answer shows can still come out in the audio.
 * Where a step is named before a call, a crash can be traced to it. requestChecks puts the
 * functions in their running order.
 */
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "validator/supervisor.h"
#include "validator/vst2/checks.h"
#include "validator/vst2/own_plugin.h"

namespace tarnwick::validator::vst2 {
namespace {

// The channels MIDI has.
constexpr int32_t kMidiChannels = 16;

// The named requests the validator sends; every other code below the end of
// the interface's list is one the interface retired or never defined.
bool isNamedRequest(vst::VstInt32 op) {
  // Used to find the codes undefinedRequests sends with a block of zeroed memory. A code missing
  // from this list would be sent there as a retired one, with arguments that may not fit its
  // meaning, so a request added to the checks belongs here as well.
  switch (op) {
    case vst::effOpen:
    case vst::effClose:
    case vst::effSetProgram:
    case vst::effGetProgram:
    case vst::effSetProgramName:
    case vst::effGetProgramName:
    case vst::effGetParamLabel:
    case vst::effGetParamDisplay:
    case vst::effGetParamName:
    case vst::effSetSampleRate:
    case vst::effSetBlockSize:
    case vst::effMainsChanged:
    case vst::effEditGetRect:
    case vst::effEditOpen:
    case vst::effEditClose:
    case vst::effEditIdle:
    case vst::effGetChunk:
    case vst::effSetChunk:
    case vst::effProcessEvents:
    case vst::effCanBeAutomated:
    case vst::effString2Parameter:
    case vst::effGetProgramNameIndexed:
    case vst::effGetInputProperties:
    case vst::effGetOutputProperties:
    case vst::effGetPlugCategory:
    case vst::effOfflineNotify:
    case vst::effOfflinePrepare:
    case vst::effOfflineRun:
    case vst::effProcessVarIo:
    case vst::effSetSpeakerArrangement:
    case vst::effSetBypass:
    case vst::effGetEffectName:
    case vst::effGetVendorString:
    case vst::effGetProductString:
    case vst::effGetVendorVersion:
    case vst::effVendorSpecific:
    case vst::effCanDo:
    case vst::effGetTailSize:
    case vst::effGetParameterProperties:
    case vst::effGetVstVersion:
    case vst::effEditKeyDown:
    case vst::effEditKeyUp:
    case vst::effSetEditKnobMode:
    case vst::effGetMidiProgramName:
    case vst::effGetCurrentMidiProgram:
    case vst::effGetMidiProgramCategory:
    case vst::effHasMidiProgramsChanged:
    case vst::effGetMidiKeyName:
    case vst::effBeginSetProgram:
    case vst::effEndSetProgram:
    case vst::effGetSpeakerArrangement:
    case vst::effShellGetNextPlugin:
    case vst::effStartProcess:
    case vst::effStopProcess:
    case vst::effSetTotalSampleToProcess:
    case vst::effSetPanLaw:
    case vst::effBeginLoadBank:
    case vst::effBeginLoadProgram:
    case vst::effSetProcessPrecision:
    case vst::effGetNumMidiInputChannels:
    case vst::effGetNumMidiOutputChannels:
      return true;
    default:
      return false;
  }
}

// Tests instance lifetime in two ways: one after another, where leftovers of a closed instance
// would trouble the next, and many alive at once, where shared data freed too early would trouble
// the others.
Outcome manyInstances(Session& s) {
  const int sequential = s.settings.quick ? 20 : 200;
  const int together = s.settings.quick ? 8 : 32;
  for (int i = 0; i < sequential; ++i) {
    // Instances with an even number are asked for switched on and every fourth also processes a
    // block. Closing is thus tried on instances that never ran, that ran without audio and that
    // had audio: of 20, ten, five and five.
    auto p = s.instance(44100, 512, false, i % 2 == 0);
    if (i % 4 == 0) {
      int64_t position = 0;
      if (p->running()) processSignal(*p, false, 64, 64, Signal{}, position);
    }
    p->close();
  }
  std::vector<std::unique_ptr<host::vst2::Vst2Instance>> alive;
  for (int i = 0; i < together; ++i) alive.push_back(s.instance());
  // Closed in a shuffled order: no instance may depend on an older one.
  while (!alive.empty()) {
    // The loop condition keeps the size above zero, so there is always an index to draw. The order
    // comes from the session's random source and so repeats with the same seed.
    size_t k = static_cast<size_t>(s.random.below(static_cast<int>(alive.size())));
    alive[k]->close();
    // Erased only after close, so the instance is shut down by an explicit request before its
    // owner lets it go. The vector shrinks by one each turn, which ends the loop.
    alive.erase(alive.begin() + static_cast<long>(k));
  }
  return Outcome::pass(std::to_string(sequential) + " one after another, " +
                       std::to_string(together) + " at once closed in random order");
}

// Gathers every fault before deciding, so one run shows all that is wrong with the plug-in's
// names, version and category.
Outcome identity(Session& s) {
  auto p = s.instance(44100, 512, false, false);
  std::vector<std::string> faults;
  // Gives back the text even when the reply was faulty; the names are still needed for the
  // comparison with our own effect and for the closing message.
  auto check = [&](const host::vst2::TextReply& r, const char* what) {
    if (!r.ok()) faults.push_back(std::string(what) + ": " + r.problem());
    return r.text;
  };
  std::string name = check(p->effectName(), "effect name");
  std::string vendor = check(p->vendorString(), "vendor");
  std::string product = check(p->productString(), "product");
  const vst::VstIntPtr version = p->vstVersion();
  const vst::VstIntPtr category = p->category();
  if (version < vst::kVstVersion)
    faults.push_back("reports interface version " + std::to_string(version) + ", not 2400");
  // Category 0 is accepted, as it is the interface's value for an unknown category; only negative
  // numbers and those from the end of the list on are faults.
  if (category < 0 || category >= vst::kPlugCategMaxCount)
    faults.push_back("reports category " + std::to_string(category) + ", which is none");
  if (s.ownPlugin) own::checkIdentity(*p->effect(), name, vendor, product, faults);
  return Outcome::of(faults, "\"" + name + "\" by \"" + vendor + "\" (\"" + product + "\"), VST " +
                                 std::to_string(version) + ", " +
                                 host::vst2::categoryName(category));
}

// Judges only the form of each answer, not whether the claimed ability is real. The first answer
// outside -1, 0 and 1 ends the check.
Outcome capabilityQuestions(Session& s) {
  auto p = s.instance(44100, 512, false, false);
  const std::string longName(300, 'x');
  // Beside the known questions there are near misses: an added prefix, other letter case, a
  // trailing space, a shortened word, an empty string, non-ASCII text and 300 characters. The last
  // entry points into longName, which must therefore live as long as this array.
  const char* names[] = {"sendVstEvents",
                         "receiveVstEvents",
                         "receiveVstMidiEvent",
                         "receiveVstTimeInfo",
                         "offline",
                         "bypass",
                         "plugAsChannelInsert",
                         "plugAsSend",
                         "2in2out",
                         "x2in2out",
                         "",
                         "PLUGASSEND",
                         "plugAsSend ",
                         "plug",
                         "\xC3\xBC\xE2\x82\xAC",
                         longName.c_str()};
  int yes = 0;
  for (const char* n : names) {
    const vst::VstIntPtr answer = p->canDo(n);
    // The question is cut to 40 characters in the message, so that the 300-character one does not
    // flood the report.
    if (answer < -1 || answer > 1)
      return Outcome::fail("answered " + std::to_string(answer) + " to \"" +
                           std::string(n).substr(0, 40) + "\"; answers are -1, 0 or 1");
    yes += answer == 1;
  }
  return Outcome::pass(std::to_string(sizeof names / sizeof names[0]) + " questions, " +
                       std::to_string(yes) + " answered yes");
}

// Looks at a fresh instance that nothing has been set on, so the values are the plug-in's starting
// values.
Outcome parameterTexts(Session& s) {
  if (s.numParams == 0) return Outcome::skip("the plug-in has no parameters");
  auto p = s.instance(44100, 512, false, false);
  std::vector<std::string> faults;
  // The limit is tested between parameters, so one that is begun is always finished: with three
  // faults so far, the next can still add several before the loop stops. A plug-in with many
  // parameters broken in the same way thus gives a short report.
  for (int32_t i = 0; i < s.walkedParams && faults.size() < 4; ++i) {
    const float v = p->getParameter(i);
    if (!std::isfinite(v) || v < 0.0f || v > 1.0f)
      faults.push_back("parameter " + std::to_string(i) + " starts at " + number(v) +
                       ", outside 0 to 1");
    // The order matters: the comparison with our own effect below takes entries 0, 1 and 2 as
    // name, label and display.
    const struct {
      host::vst2::TextReply reply;
      const char* what;
    } texts[] = {{p->parameterName(i), "name"},
                 {p->parameterLabel(i), "label"},
                 {p->parameterDisplay(i), "display"}};
    for (const auto& t : texts)
      if (!t.reply.ok())
        faults.push_back("parameter " + std::to_string(i) + " " + t.what + " \"" + t.reply.text +
                         "\": " + t.reply.problem());
    if (s.ownPlugin)
      own::checkFreshParameter(i, texts[0].reply.text, texts[1].reply.text, v, texts[2].reply.text,
                               faults);
  }
  return Outcome::of(
      faults,
      s.walkedText() + ": values from 0 to 1, names, labels and displays within 8 characters");
}

// Records all parameter values the session reads, sends every parameter request with indices that
// do not exist, and reads the values again. A plug-in that clamps an index instead of ignoring it
// shows up as a changed value.
Outcome outOfRangeParameters(Session& s) {
  auto p = s.instance(44100, 512, false, false);
  const std::vector<float> before = s.values(*p);
  for (int32_t i : indicesOutside(s.numParams)) {
    // An unusual value is sent so that a write landing on a real parameter is unlikely to match
    // what is already there and go unseen.
    p->setParameter(i, 0.123f);
    (void)p->getParameter(i);
    for (vst::VstInt32 op :
         {vst::effGetParamName, vst::effGetParamLabel, vst::effGetParamDisplay}) {
      host::vst2::TextReply r = p->text(op, i, vst::kVstMaxParamStrLen);
      // What the text says does not matter, and an empty one is acceptable; the reply only has to
      // stay within its bounds.
      if (!r.ok())
        return Outcome::fail("text request " + std::to_string(op) + " for index " +
                             std::to_string(i) + ": " + r.problem());
    }
    char buffer[256] = {};
    // effString2Parameter gets readable text that parses as a valid value. A plug-in that fails to
    // check the index would then really set something, and the comparison at the end would show
    // it.
    std::snprintf(buffer, sizeof buffer, "0.5");
    p->dispatch(vst::effCanBeAutomated, i);
    p->dispatch(vst::effString2Parameter, i, 0, buffer);
    // Larger than the structure the request fills and aligned for it, so a plug-in that answers
    // despite the bad index has room to write.
    alignas(16) unsigned char properties[1024] = {};
    p->dispatch(vst::effGetParameterProperties, i, 0, properties);
  }
  const std::vector<float> after = s.values(*p);
  // Compared by bits, so a parameter that reads NaN both times counts as unchanged, where a
  // comparison with != would report it.
  for (size_t i = 0; i < before.size(); ++i)
    if (std::memcmp(&before[i], &after[i], sizeof(float)) != 0)
      return Outcome::fail("setting out-of-range parameters changed parameter " +
                           std::to_string(i) + " from " + number(before[i]) + " to " +
                           number(after[i]));
  return Outcome::pass(
      "indices -1, count, count + 1, INT_MAX and INT_MIN: ignored, texts within bounds");
}

// Covers program names and program selection on one instance: the first name, a rename that is too
// long, then selections that do not exist, then the names of the real programs.
Outcome programs(Session& s) {
  auto p = s.instance(44100, 512, false, false);
  std::vector<std::string> faults;
  host::vst2::TextReply name = p->programName();
  if (!name.ok()) faults.push_back("program name: " + name.problem());
  const std::string longName(60, 'n');
  // Sixty characters is more than a program name may have, so the plug-in has to cut it. The name
  // is then read back to see that it is still terminated within its buffer.
  p->setProgramName(longName);
  host::vst2::TextReply renamed = p->programName();
  if (!renamed.ok()) faults.push_back("program name after a long rename: " + renamed.problem());
  if (s.ownPlugin) own::checkProgramNames(name.text, longName, renamed.text, faults);
  // Read before any bad selection, as the reference for the comparison after the loop.
  const vst::VstIntPtr current = p->dispatch(vst::effGetProgram);
  for (int32_t i : indicesOutside(s.numPrograms)) {
    host::vst2::TextReply indexed = p->programNameIndexed(i);
    if (!indexed.ok())
      faults.push_back("indexed program name " + std::to_string(i) + ": " + indexed.problem());
    // Each selection is wrapped in the begin and end requests as a host would do it. The program
    // number travels in the value argument, not in the index.
    p->dispatch(vst::effBeginSetProgram);
    p->dispatch(vst::effSetProgram, 0, i);
    p->dispatch(vst::effEndSetProgram);
  }
  // Asked once, after all the bad selections, so the message cannot say which of them moved the
  // program.
  const vst::VstIntPtr afterwards = p->dispatch(vst::effGetProgram);
  if (afterwards != current)
    faults.push_back("selecting out-of-range programs moved the current program from " +
                     std::to_string(current) + " to " + std::to_string(afterwards));
  // Real programs are walked up to 128 at most: with 200 programs, 0 to 127 are read. This bounds
  // the time for plug-ins with large banks.
  for (int32_t i = 0; i < s.numPrograms && i < 128; ++i) {
    host::vst2::TextReply indexed = p->programNameIndexed(i);
    if (!indexed.ok())
      faults.push_back("program " + std::to_string(i) + " name: " + indexed.problem());
  }
  return Outcome::of(faults, counted(s.numPrograms, "program", "programs") + ", current " +
                                 std::to_string(current) + " \"" + name.text +
                                 "\"; out-of-range selections ignored");
}

// Gives a switched-off instance rates and block sizes no host would use. What it answers is not
// judged; it has to survive them and work again at ordinary settings.
Outcome oddRates(Session& s) {
  auto p = s.instance(44100, 512, false, false);
  for (float rate : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::infinity(), 1.0f, 1e9f}) {
    step("sample rate " + number(rate));
    // Sent as a bare request, with the rate in the float argument where effSetSampleRate expects
    // it. Each value is a step of its own, so a crash names the rate.
    p->dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
  }
  for (vst::VstIntPtr block : {vst::VstIntPtr(0), vst::VstIntPtr(-1), vst::VstIntPtr(1)}) {
    step("block size " + std::to_string(block));
    p->dispatch(vst::effSetBlockSize, 0, block);
  }
  step("processing at 44100 Hz after the odd values");
  // Sane values must be set again before processing: the last ones sent were a rate of 1e9 and a
  // block size of 1.
  p->setSampleRate(44100);
  p->setBlockSize(512);
  return s.processesCleanly(*p, 44100,
                            "rates 0, -1, NaN, infinity, 1 and 1e9 and blocks 0, -1 and 1 taken; "
                            "then processes cleanly at 44100 Hz");
}

// Plug-ins often allocate when switched on and free when switched off, so repeating either can
// leak or free twice. The requests go out bare, to be sure each repetition is really sent.
Outcome outOfOrderSwitching(Session& s) {
  auto p = s.instance(44100, 512, false, false);
  p->dispatch(vst::effMainsChanged, 0, 0);  // off while off
  // Stopped before it was ever started, and while still switched off.
  p->dispatch(vst::effStopProcess);
  p->dispatch(vst::effMainsChanged, 0, 1);
  p->dispatch(vst::effMainsChanged, 0, 1);  // on while on
  p->dispatch(vst::effStartProcess);
  p->dispatch(vst::effStartProcess);
  p->dispatch(vst::effStopProcess);
  p->dispatch(vst::effStopProcess);
  // The second of these two finds the plug-in already off after it has run once, which differs
  // from the first line's case, where it had never been on.
  p->dispatch(vst::effMainsChanged, 0, 0);
  p->dispatch(vst::effMainsChanged, 0, 0);
  p->dispatch(vst::effOpen);  // a second open
  return s.processesCleanly(*p, 4096,
                            "processing switched off twice, on twice, started and stopped twice, "
                            "opened twice; then processes cleanly");
}

// Covers the requests that take a pointer to a structure. The answers are not examined; surviving
// the calls and processing cleanly afterwards is the test.
Outcome structRequests(Session& s) {
  auto p = s.instance(44100, 512, false, false);
  // Zeroed memory stands for every structure these requests point to: empty
  // event lists, empty speaker arrangements, empty offline tasks.
  alignas(16) static unsigned char scratch[8192];
  // Clears the buffer at every use, so what one request wrote there is not taken as input by the
  // next.
  auto zeroed = [&]() -> void* {
    std::memset(scratch, 0, sizeof scratch);
    return scratch;
  };
  for (const auto& [op, count] : {std::pair{vst::effGetInputProperties, s.numInputs},
                                  std::pair{vst::effGetOutputProperties, s.numOutputs}}) {
    // Pin 0 is asked for even when the plug-in has no inputs or outputs, in which case it is one
    // more index that does not exist.
    p->dispatch(op, 0, 0, zeroed());
    for (int32_t i : indicesOutside(count)) p->dispatch(op, i, 0, zeroed());
  }
  std::vector<int32_t> channels = indicesOutside(kMidiChannels);
  // The first and last real channels, 0 and 15, go in front of the impossible ones, so the
  // requests are also seen with valid channels.
  channels.insert(channels.begin(), {0, kMidiChannels - 1});
  for (int32_t channel : channels) {
    p->dispatch(vst::effGetMidiProgramName, channel, 0, zeroed());
    p->dispatch(vst::effGetCurrentMidiProgram, channel, 0, zeroed());
    p->dispatch(vst::effGetMidiProgramCategory, channel, 0, zeroed());
    p->dispatch(vst::effHasMidiProgramsChanged, channel);
    p->dispatch(vst::effGetMidiKeyName, channel, 0, zeroed());
  }
  p->dispatch(vst::effProcessEvents, 0, 0, zeroed());
  // The input arrangement travels as an address in the value argument and the output one in the
  // pointer argument. Two separate buffers are used because both are passed in the same call.
  alignas(16) unsigned char input[512] = {}, output[512] = {};
  p->dispatch(vst::effSetSpeakerArrangement, 0, reinterpret_cast<vst::VstIntPtr>(input), output);
  // Here the plug-in is to store pointers to its own arrangements, so it gets the addresses of two
  // pointers. They start as null and are not followed afterwards.
  void* inArrangement = nullptr;
  void* outArrangement = nullptr;
  p->dispatch(vst::effGetSpeakerArrangement, 0, reinterpret_cast<vst::VstIntPtr>(&inArrangement),
              &outArrangement);
  p->dispatch(vst::effShellGetNextPlugin, 0, 0, zeroed());
  p->dispatch(vst::effOfflineNotify, 0, 0, zeroed());
  p->dispatch(vst::effOfflinePrepare, 0, 0, zeroed());
  p->dispatch(vst::effOfflineRun, 0, 0, zeroed());
  p->dispatch(vst::effProcessVarIo, 0, 0, zeroed());
  p->dispatch(vst::effBeginLoadBank, 0, 0, zeroed());
  p->dispatch(vst::effBeginLoadProgram, 0, 0, zeroed());
  p->dispatch(vst::effVendorSpecific, 0, 0, zeroed());
  // The same request again with negative index and value and a negative float: its arguments mean
  // whatever the vendor decided, so a plug-in must turn down those it does not know.
  p->dispatch(vst::effVendorSpecific, -1, -1, zeroed(), -1.0f);
  return s.processesCleanly(
      *p, 4096,
      "pin properties, MIDI program and key names, events, speaker "
      "arrangements, shell, offline, variable I/O, bank and program loading, "
      "vendor-specific requests with empty or out-of-range arguments answered");
}

// For a plug-in without an editor, sends the requests in the order a host would: size, open, idle,
// keys, knob mode, close.
Outcome editorRequests(Session& s) {
  if (s.hasEditor)
    // An editor needs a window of the host's and a display, which a
    // command-line validator has none of; some editors open one to answer
    // even the size request.
    return Outcome::skip("the plug-in has an editor; its requests need a window and a display");
  auto p = s.instance(44100, 512, false, false);
  void* rect = nullptr;
  const vst::VstIntPtr answer = p->dispatch(vst::effEditGetRect, 0, 0, &rect);
  // No window is passed, which is acceptable only because the plug-in has said it has no editor.
  p->dispatch(vst::effEditOpen, 0, 0, nullptr);
  p->dispatch(vst::effEditIdle);
  p->dispatch(vst::effEditKeyDown, 'a', 0, nullptr, 0.0f);
  p->dispatch(vst::effEditKeyUp, 'a', 0, nullptr, 0.0f);
  // Knob mode 99 is not one the interface defines.
  p->dispatch(vst::effSetEditKnobMode, 0, 99);
  p->dispatch(vst::effEditClose);
  // Both signs are needed for a failure: a nonzero answer and a rectangle. A plug-in that answers
  // nonzero but leaves the pointer null passes.
  if (answer != 0 && rect != nullptr)
    return Outcome::fail("has no editor flag but answers the editor size request with a rectangle");
  return Outcome::pass("no editor: open, idle, keys, knob mode and close answered");
}

// Sends the remaining simple requests to one instance, then processes audio with it. Most answers
// are dropped; the tail size and MIDI channel counts are kept for the message and the final
// judgement.
Outcome otherRequests(Session& s) {
  auto p = s.instance(44100, 512, false, false);
  // Each request is a step of its own, so that a crash names it.
  auto request = [&](const char* what, vst::VstInt32 op, vst::VstInt32 index = 0,
                     vst::VstIntPtr value = 0, float opt = 0.0f) {
    step(std::string(what) + " (request " + std::to_string(op) + ")");
    return p->dispatch(op, index, value, nullptr, opt);
  };
  request("bypass on", vst::effSetBypass, 0, 1);
  request("bypass off", vst::effSetBypass, 0, 0);
  // The valid 32-bit precision must follow the impossible one, so that the instance is in a known
  // precision when it processes at the end.
  request("precision 7, which there is none of", vst::effSetProcessPrecision, 0, 7);
  request("32-bit precision", vst::effSetProcessPrecision, 0, vst::kVstProcessPrecision32);
  request("pan law 99 at gain -1", vst::effSetPanLaw, 0, 99, -1.0f);
  request("total samples to process -1", vst::effSetTotalSampleToProcess, 0, -1);
  request("total samples to process 0", vst::effSetTotalSampleToProcess, 0, 0);
  const vst::VstIntPtr tail = request("tail size", vst::effGetTailSize);
  const vst::VstIntPtr midiIn = request("MIDI input channels", vst::effGetNumMidiInputChannels);
  const vst::VstIntPtr midiOut = request("MIDI output channels", vst::effGetNumMidiOutputChannels);
  request("vendor version", vst::effGetVendorVersion);
  request("interface version", vst::effGetVstVersion);
  request("whether parameter 0 can be automated", vst::effCanBeAutomated, 0);
  step("processing after the requests");
  const Outcome processing = s.processesCleanly(
      *p, 4096,
      "bypass, unknown precision, pan law, total samples answered; tail " + std::to_string(tail) +
          ", MIDI channels " + std::to_string(midiIn) + " in, " + std::to_string(midiOut) + " out");
  // Zero is a valid count for a plug-in without MIDI; negative numbers and those above 16 are not.
  const bool midiPossible =
      midiIn >= 0 && midiIn <= kMidiChannels && midiOut >= 0 && midiOut <= kMidiChannels;
  // A processing failure takes precedence: the channel counts are judged only when processing
  // passed, so its message is never replaced by theirs.
  if (processing.kind == Outcome::Pass && !midiPossible)
    return Outcome::fail("reports " + std::to_string(midiIn) + " MIDI input and " +
                         std::to_string(midiOut) + " MIDI output channels; 0 to 16 are possible");
  return processing;
}

// Sends every code that isNamedRequest does not know, then codes beyond the interface's list. A
// plug-in should fall through to its default for these; one that uses the code as a table index
// without a check may crash.
Outcome undefinedRequests(Session& s) {
  if (s.hasEditor)
    // Among the retired codes are old editor requests (draw, mouse, key, top,
    // sleep), which a plug-in with an editor may act on without a window.
    return Outcome::skip("the plug-in has an editor, and retired codes include editor requests");
  auto p = s.instance(44100, 512, false, false);
  alignas(16) static unsigned char scratch[8192];
  std::vector<vst::VstInt32> codes;
  // Collects the gaps below the end of the list: a code gets in when the switch above has no case
  // for it.
  for (vst::VstInt32 op = 0; op < vst::kEffectOpcodeEnd; ++op)
    if (!isNamedRequest(op)) codes.push_back(op);
  // The first two codes past the end catch bounds that are off by one; the largest, the negative
  // and the smallest value catch signed comparisons that test only one side.
  for (vst::VstInt32 op :
       {vst::kEffectOpcodeEnd, vst::kEffectOpcodeEnd + 1, 1000, 0x7FFF, INT_MAX, -1, INT_MIN})
    codes.push_back(op);
  for (vst::VstInt32 op : codes) {
    step("request code " + std::to_string(op));
    // Zeroed for each code, because a plug-in that does act on one may write here. A real buffer
    // is passed instead of null, so such a write has somewhere to go.
    std::memset(scratch, 0, sizeof scratch);
    p->dispatch(op, 0, 0, scratch);
  }
  return s.processesCleanly(
      *p, 4096, std::to_string(codes.size()) + " retired or undefined request codes answered");
}

}  // namespace

// The session is not looked at, so these rows are the same for every plug-in. Checks that do not
// apply, for want of parameters or because of an editor, skip themselves when run.
std::vector<Row> requestChecks(const Session&) {
  // The rows run in this order, with the opening and closing of instances first, as the checks
  // after it all rely on that.
  return {
      {"open and close many instances",
       "instances open and close one after another and many at once, in any order, none "
       "depending on another",
       manyInstances},
      {"identity, version and category",
       "the names come back within their buffers, the interface version is 2.4 or later and the "
       "category is one there is",
       identity},
      {"capability questions, odd ones included",
       "every capability question, empty, long and odd ones too, is answered -1, 0 or 1",
       capabilityQuestions},
      {"parameter values and texts",
       "parameters start within 0 to 1, with names, labels and displays within 8 characters and "
       "terminated",
       parameterTexts},
      {"parameter requests with out-of-range indices",
       "requests for parameters that do not exist change nothing and write no text out of bounds",
       outOfRangeParameters},
      {"program requests with out-of-range indices",
       "program names stay within their buffers and selecting programs that do not exist changes "
       "nothing",
       programs},
      {"odd sample rates and block sizes",
       "zero, negative, NaN, infinite and absurd rates and block sizes are taken, and sane ones "
       "after them process cleanly",
       oddRates},
      {"processing switched on and off out of order",
       "repeated and out-of-order switching on and off and a second open leave processing clean",
       outOfOrderSwitching},
      {"requests with empty structures and out-of-range channels",
       "requests that point to empty structures or name channels that do not exist are answered "
       "without harm",
       structRequests},
      {"editor requests", "a plug-in without an editor answers the editor's requests without one",
       editorRequests},
      {"bypass, precision, pan law and other requests",
       "the remaining requests are answered, with MIDI channel counts from 0 to 16", otherRequests},
      {"retired and undefined request codes",
       "request codes the interface retired or never defined are answered without harm",
       undefinedRequests},
  };
}

}  // namespace tarnwick::validator::vst2
