// tarnwick validate: puts any VST 2.4 plug-in through the checks a host's
// validator makes: lifecycle, every request with odd arguments, processing at
// many rates and block sizes, hostile input, parameters, state and threads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#include "host/guarded_memory.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/validator_support.h"

namespace tarnwick::tools {

namespace {

constexpr const char* kValidateAbout =
    "Puts a VST 2.4 plug-in through a validator's checks and prints one line per\n"
    "check (PASS, FAIL with the reason, or SKIP where a check does not apply) and a\n"
    "summary. The checks: many instances opened and closed; every request of the\n"
    "interface with out-of-range indices and odd values; processing at 8000 to\n"
    "384000 Hz with blocks of 1 to 4096 frames in both precisions where offered;\n"
    "in-place processing; silence; NaN, infinite and denormal input; parameter\n"
    "fuzzing with display texts checked for length and termination; state save,\n"
    "change, restore and save again; bad and short state blocks; two instances\n"
    "side by side; parameters automated from a second thread while processing runs.\n"
    "A crash or a hang in the plug-in is reported as the failure of the check that\n"
    "caused it, with the step it was at.\n"
    "\n"
    "Output must be finite everywhere; for Tarnwick it must also stay within -1 to 1\n"
    "(one 32-bit float step either side allowed), and --max-output sets such a bound\n"
    "for any plug-in.\n"
    "\n"
    "Exit status: 0 if every check passed, 1 if any failed, 2 on a usage error.";

}  // namespace

namespace {

using namespace validation;

constexpr float kRates[] = {8000, 22050, 44100, 48000, 88200, 96000, 192000, 384000};
constexpr int32_t kBlocks[] = {1, 2, 7, 32, 64, 512, 1024, 4096};
constexpr float kQuickRates[] = {8000, 44100, 384000};
constexpr int32_t kQuickBlocks[] = {1, 7, 512, 4096};

// Output bounds of plug-ins whose limits are known. Ours limits to -1 to 1 and
// its 32-bit dither may carry a value one float step beyond.
struct KnownBound {
  int32_t uniqueId;
  double bound;
};
constexpr KnownBound kKnownBounds[] = {
    {vst::fourCharCode('t', 'n', 'w', 'k'), 1.0 + std::numeric_limits<float>::epsilon()},
};

// Output below this is "tiny": -80 dBFS.
constexpr double kTinyLevel = 1e-4;

struct Settings {
  std::string pluginPath;
  uint64_t seed = 0;
  bool quick = false;
  double maxOutput = 0;  // 0: finite only
  double timeout = 120;
  bool inProcess = false;  // no child processes, even where they are possible
};

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

class Validator {
 public:
  Validator(const Settings& settings, host::PluginModule& module, Report& report)
      : s_(settings), module_(module), report_(report), random_(settings.seed) {}

  void runAll();

 private:
  // Runs one check with its own random sequence, drawn from the seed and the
  // check's place, so that --seed repeats any one check exactly.
  void check(const std::string& name, const std::function<Outcome()>& fn, bool isolated = true) {
    random_ = Random(s_.seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(++checkIndex_));
    report_.run(name, fn, isolated);
  }

  // A fresh instance, opened and given a rate and block size, optionally running.
  std::unique_ptr<host::PluginInstance> instance(float rate = 44100, int32_t block = 512,
                                                 bool doublePrecision = false, bool resume = true);
  bool hasDouble() const { return doubleOffered_; }
  std::vector<bool> precisions() const {
    return hasDouble() ? std::vector<bool>{false, true} : std::vector<bool>{false};
  }
  static const char* bits(bool doublePrecision) { return doublePrecision ? "64-bit" : "32-bit"; }

  Outcome record();
  Outcome manyInstances();
  Outcome identity();
  Outcome capabilityQuestions();
  Outcome parameterTexts();
  Outcome outOfRangeParameters();
  Outcome programs();
  Outcome oddRates();
  Outcome outOfOrderSwitching();
  Outcome structRequests();
  Outcome editorRequests();
  Outcome otherRequests();
  Outcome undefinedRequests();
  Outcome processingRates(float rate, bool doublePrecision);
  Outcome inPlace(bool doublePrecision);
  Outcome silence(bool doublePrecision);
  Outcome hostileInput(bool doublePrecision, double value, const char* what);
  Outcome parameterFuzz();
  Outcome stateRoundTrip(bool preset);
  Outcome badStateBlocks();
  Outcome twoInstances();
  Outcome threadedAutomation();
  Outcome floatingPointControl();
  Outcome suspendResume();

  // A processing check's verdict on stats.
  Outcome verdict(const ProcessStats& stats, const std::string& passDetail) const {
    std::string p = stats.problems(bound_);
    return p.empty() ? Outcome::pass(passDetail) : Outcome::fail(p);
  }
  std::string peakText(const ProcessStats& stats) const {
    char bound[32];
    std::snprintf(bound, sizeof bound, "%.9g", bound_);
    return "peak " + number(stats.peak) + (bound_ > 0 ? std::string(" (bound ") + bound + ")" : "");
  }

  const Settings& s_;
  host::PluginModule& module_;
  Report& report_;
  Random random_;
  int32_t numParams_ = 0, numPrograms_ = 0, numInputs_ = 0, numOutputs_ = 0, flags_ = 0;
  bool doubleOffered_ = false;
  bool hasEditor_ = false;
  double bound_ = 0;
  int checkIndex_ = 0;
};

std::unique_ptr<host::PluginInstance> Validator::instance(float rate, int32_t block,
                                                          bool doublePrecision, bool resume) {
  std::string error;
  auto p = host::PluginInstance::create(module_, error);
  if (!p) throw std::runtime_error("cannot create an instance: " + error);
  p->open();
  p->setSampleRate(rate);
  p->setBlockSize(block);
  p->setProcessPrecision(doublePrecision);
  if (resume) p->resume();
  return p;
}

Outcome Validator::record() {
  std::string error;
  auto p = host::PluginInstance::create(module_, error);
  if (!p) return Outcome::fail(error);
  const vst::AEffect& e = *p->effect();
  numParams_ = e.numParams;
  numPrograms_ = e.numPrograms;
  numInputs_ = e.numInputs;
  numOutputs_ = e.numOutputs;
  flags_ = e.flags;
  doubleOffered_ = p->canDoubleReplacing();
  hasEditor_ = (e.flags & vst::effFlagsHasEditor) != 0;
  bound_ = s_.maxOutput;
  for (const KnownBound& k : kKnownBounds)
    if (k.uniqueId == e.uniqueID && bound_ == 0) bound_ = k.bound;

  std::vector<std::string> faults;
  if ((e.flags & vst::effFlagsCanDoubleReplacing) && !e.processDoubleReplacing)
    faults.push_back("announces 64-bit processing but gives no processDoubleReplacing entry");
  if (e.numParams > 0 && (!e.getParameter || !e.setParameter))
    faults.push_back("has parameters but no getParameter or setParameter entry");
  if (e.numInputs > 256 || e.numOutputs > 256) faults.push_back("claims over 256 channels");
  if (e.numOutputs == 0) faults.push_back("has no outputs");
  if (e.initialDelay < 0) faults.push_back("reports a negative latency");
  if (!(e.ioRatio == 0.0f || e.ioRatio == 1.0f))
    faults.push_back("has an input/output ratio of " + number(e.ioRatio) + " (variable I/O is not supported)");
  const std::string shape = std::to_string(e.numInputs) + " in, " + std::to_string(e.numOutputs) +
                            " out, " + std::to_string(e.numParams) + " parameters, " +
                            std::to_string(e.numPrograms) + " programs, flags " +
                            host::flagsInWords(e.flags);
  if (!faults.empty()) {
    std::string all;
    for (auto& f : faults) all += (all.empty() ? "" : "; ") + f;
    return Outcome::fail(all);
  }
  return Outcome::pass(shape);
}

Outcome Validator::manyInstances() {
  const int sequential = s_.quick ? 20 : 200;
  const int together = s_.quick ? 8 : 32;
  for (int i = 0; i < sequential; ++i) {
    auto p = instance(44100, 512, false, i % 2 == 0);
    if (i % 4 == 0) {
      int64_t position = 0;
      if (p->running()) processSignal(*p, false, 64, 64, Signal{}, position);
    }
    p->close();
  }
  std::vector<std::unique_ptr<host::PluginInstance>> alive;
  for (int i = 0; i < together; ++i) alive.push_back(instance());
  // Closed in a shuffled order: no instance may depend on an older one.
  while (!alive.empty()) {
    size_t k = static_cast<size_t>(random_.below(static_cast<int>(alive.size())));
    alive[k]->close();
    alive.erase(alive.begin() + static_cast<long>(k));
  }
  return Outcome::pass(std::to_string(sequential) + " one after another, " +
                       std::to_string(together) + " at once closed in random order");
}

Outcome Validator::identity() {
  auto p = instance(44100, 512, false, false);
  std::vector<std::string> faults;
  auto check = [&](const host::TextReply& r, const char* what) {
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
  if (category < 0 || category >= vst::kPlugCategMaxCount)
    faults.push_back("reports category " + std::to_string(category) + ", which is none");
  if (!faults.empty()) {
    std::string all;
    for (auto& f : faults) all += (all.empty() ? "" : "; ") + f;
    return Outcome::fail(all);
  }
  return Outcome::pass("\"" + name + "\" by \"" + vendor + "\" (\"" + product + "\"), VST " +
                       std::to_string(version) + ", " + host::categoryName(category));
}

Outcome Validator::capabilityQuestions() {
  auto p = instance(44100, 512, false, false);
  const std::string longName(300, 'x');
  const char* names[] = {"sendVstEvents", "receiveVstEvents", "receiveVstMidiEvent",
                         "receiveVstTimeInfo", "offline", "bypass", "plugAsChannelInsert",
                         "plugAsSend", "2in2out", "x2in2out", "", "PLUGASSEND",
                         "plugAsSend ", "plug", "\xC3\xBC\xE2\x82\xAC", longName.c_str()};
  int yes = 0;
  for (const char* n : names) {
    const vst::VstIntPtr answer = p->canDo(n);
    if (answer < -1 || answer > 1)
      return Outcome::fail("answered " + std::to_string(answer) + " to \"" +
                           std::string(n).substr(0, 40) + "\"; answers are -1, 0 or 1");
    yes += answer == 1;
  }
  return Outcome::pass(std::to_string(sizeof names / sizeof names[0]) + " questions, " +
                       std::to_string(yes) + " answered yes");
}

Outcome Validator::parameterTexts() {
  if (numParams_ == 0) return Outcome::skip("the plug-in has no parameters");
  auto p = instance(44100, 512, false, false);
  std::vector<std::string> faults;
  for (int32_t i = 0; i < numParams_ && faults.size() < 4; ++i) {
    const float v = p->getParameter(i);
    if (!std::isfinite(v) || v < 0.0f || v > 1.0f)
      faults.push_back("parameter " + std::to_string(i) + " starts at " + number(v) + ", outside 0 to 1");
    const struct {
      host::TextReply reply;
      const char* what;
    } texts[] = {{p->parameterName(i), "name"}, {p->parameterLabel(i), "label"},
                 {p->parameterDisplay(i), "display"}};
    for (const auto& t : texts)
      if (!t.reply.ok())
        faults.push_back("parameter " + std::to_string(i) + " " + t.what + " \"" + t.reply.text +
                         "\": " + t.reply.problem());
  }
  if (!faults.empty()) {
    std::string all;
    for (auto& f : faults) all += (all.empty() ? "" : "; ") + f;
    return Outcome::fail(all);
  }
  return Outcome::pass(std::to_string(numParams_) +
                       " parameters: values from 0 to 1, names, labels and displays within 8 characters");
}

Outcome Validator::outOfRangeParameters() {
  auto p = instance(44100, 512, false, false);
  const int32_t indices[] = {-1, numParams_, numParams_ + 1, 1000, INT_MAX, INT_MIN};
  const std::vector<float> before = p->parameterValues();
  for (int32_t i : indices) {
    p->setParameter(i, 0.123f);
    (void)p->getParameter(i);
    for (vst::VstInt32 op : {vst::effGetParamName, vst::effGetParamLabel, vst::effGetParamDisplay}) {
      host::TextReply r = p->text(op, i, vst::kVstMaxParamStrLen);
      if (!r.ok())
        return Outcome::fail("text request " + std::to_string(op) + " for index " +
                             std::to_string(i) + ": " + r.problem());
    }
    char buffer[256] = {};
    std::snprintf(buffer, sizeof buffer, "0.5");
    p->dispatch(vst::effCanBeAutomated, i);
    p->dispatch(vst::effString2Parameter, i, 0, buffer);
    alignas(16) unsigned char properties[1024] = {};
    p->dispatch(vst::effGetParameterProperties, i, 0, properties);
  }
  const std::vector<float> after = p->parameterValues();
  for (size_t i = 0; i < before.size(); ++i)
    if (std::memcmp(&before[i], &after[i], sizeof(float)) != 0)
      return Outcome::fail("setting out-of-range parameters changed parameter " + std::to_string(i) +
                           " from " + number(before[i]) + " to " + number(after[i]));
  return Outcome::pass("indices -1, count, count + 1, 1000, INT_MAX and INT_MIN: ignored, texts within bounds");
}

Outcome Validator::programs() {
  auto p = instance(44100, 512, false, false);
  std::vector<std::string> faults;
  host::TextReply name = p->programName();
  if (!name.ok()) faults.push_back("program name: " + name.problem());
  p->setProgramName(std::string(60, 'n'));
  host::TextReply renamed = p->programName();
  if (!renamed.ok()) faults.push_back("program name after a long rename: " + renamed.problem());
  const vst::VstIntPtr current = p->dispatch(vst::effGetProgram);
  for (int32_t i : {-1, numPrograms_, numPrograms_ + 1, 1000, INT_MAX}) {
    host::TextReply indexed = p->programNameIndexed(i);
    if (!indexed.ok()) faults.push_back("indexed program name " + std::to_string(i) + ": " + indexed.problem());
    p->dispatch(vst::effBeginSetProgram);
    p->dispatch(vst::effSetProgram, 0, i);
    p->dispatch(vst::effEndSetProgram);
  }
  const vst::VstIntPtr afterwards = p->dispatch(vst::effGetProgram);
  if (afterwards != current)
    faults.push_back("selecting out-of-range programs moved the current program from " +
                     std::to_string(current) + " to " + std::to_string(afterwards));
  for (int32_t i = 0; i < numPrograms_ && i < 128; ++i) {
    host::TextReply indexed = p->programNameIndexed(i);
    if (!indexed.ok()) faults.push_back("program " + std::to_string(i) + " name: " + indexed.problem());
  }
  if (!faults.empty()) {
    std::string all;
    for (auto& f : faults) all += (all.empty() ? "" : "; ") + f;
    return Outcome::fail(all);
  }
  return Outcome::pass(std::to_string(numPrograms_) + " programs, current " + std::to_string(current) +
                       " \"" + name.text + "\"; out-of-range selections ignored");
}

// After odd requests the instance must still process cleanly with sane settings.
Outcome Validator::oddRates() {
  auto p = instance(44100, 512, false, false);
  for (float rate : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::infinity(), 1.0f, 1e9f}) {
    step("sample rate " + number(rate));
    p->dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
  }
  for (vst::VstIntPtr block : {vst::VstIntPtr(0), vst::VstIntPtr(-1), vst::VstIntPtr(1)}) {
    step("block size " + std::to_string(block));
    p->dispatch(vst::effSetBlockSize, 0, block);
  }
  step("processing at 44100 Hz after the odd values");
  p->setSampleRate(44100);
  p->setBlockSize(512);
  p->resume();
  int64_t position = 0;
  ProcessStats stats = processSignal(*p, false, 44100, 512, Signal{}, position);
  return verdict(stats, "rates 0, -1, NaN, infinity, 1 and 1e9 and blocks 0, -1 and 1 taken; "
                        "then processes cleanly at 44100 Hz");
}

Outcome Validator::outOfOrderSwitching() {
  auto p = instance(44100, 512, false, false);
  p->dispatch(vst::effMainsChanged, 0, 0);  // off while off
  p->dispatch(vst::effStopProcess);
  p->dispatch(vst::effMainsChanged, 0, 1);
  p->dispatch(vst::effMainsChanged, 0, 1);  // on while on
  p->dispatch(vst::effStartProcess);
  p->dispatch(vst::effStartProcess);
  p->dispatch(vst::effStopProcess);
  p->dispatch(vst::effStopProcess);
  p->dispatch(vst::effMainsChanged, 0, 0);
  p->dispatch(vst::effMainsChanged, 0, 0);
  p->dispatch(vst::effOpen);  // a second open
  p->resume();
  int64_t position = 0;
  ProcessStats stats = processSignal(*p, false, 4096, 512, Signal{}, position);
  return verdict(stats, "processing switched off twice, on twice, started and stopped twice, "
                        "opened twice; then processes cleanly");
}

Outcome Validator::structRequests() {
  auto p = instance(44100, 512, false, false);
  // Zeroed memory stands for every structure these requests point to: empty
  // event lists, empty speaker arrangements, empty offline tasks.
  alignas(16) static unsigned char scratch[8192];
  auto zeroed = [&]() -> void* {
    std::memset(scratch, 0, sizeof scratch);
    return scratch;
  };
  for (int32_t i : {-1, 0, numInputs_, numOutputs_, 1000, INT_MAX}) {
    p->dispatch(vst::effGetInputProperties, i, 0, zeroed());
    p->dispatch(vst::effGetOutputProperties, i, 0, zeroed());
  }
  for (int32_t channel : {-1, 0, 15, 16, 1000}) {
    p->dispatch(vst::effGetMidiProgramName, channel, 0, zeroed());
    p->dispatch(vst::effGetCurrentMidiProgram, channel, 0, zeroed());
    p->dispatch(vst::effGetMidiProgramCategory, channel, 0, zeroed());
    p->dispatch(vst::effHasMidiProgramsChanged, channel);
    p->dispatch(vst::effGetMidiKeyName, channel, 0, zeroed());
  }
  p->dispatch(vst::effProcessEvents, 0, 0, zeroed());
  alignas(16) unsigned char input[512] = {}, output[512] = {};
  p->dispatch(vst::effSetSpeakerArrangement, 0, reinterpret_cast<vst::VstIntPtr>(input), output);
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
  p->dispatch(vst::effVendorSpecific, -1, -1, zeroed(), -1.0f);
  p->resume();
  int64_t position = 0;
  ProcessStats stats = processSignal(*p, false, 4096, 512, Signal{}, position);
  return verdict(stats, "pin properties, MIDI program and key names, events, speaker "
                        "arrangements, shell, offline, variable I/O, bank and program loading, "
                        "vendor-specific requests with empty or out-of-range arguments answered");
}

Outcome Validator::editorRequests() {
  if (hasEditor_)
    // An editor needs a window of the host's and a display, which a
    // command-line validator has none of; some editors open one to answer
    // even the size request.
    return Outcome::skip("the plug-in has an editor; its requests need a window and a display");
  auto p = instance(44100, 512, false, false);
  void* rect = nullptr;
  const vst::VstIntPtr answer = p->dispatch(vst::effEditGetRect, 0, 0, &rect);
  p->dispatch(vst::effEditOpen, 0, 0, nullptr);
  p->dispatch(vst::effEditIdle);
  p->dispatch(vst::effEditKeyDown, 'a', 0, nullptr, 0.0f);
  p->dispatch(vst::effEditKeyUp, 'a', 0, nullptr, 0.0f);
  p->dispatch(vst::effSetEditKnobMode, 0, 99);
  p->dispatch(vst::effEditClose);
  if (answer != 0 && rect != nullptr)
    return Outcome::fail("has no editor flag but answers the editor size request with a rectangle");
  return Outcome::pass("no editor: open, idle, keys, knob mode and close answered");
}

Outcome Validator::otherRequests() {
  auto p = instance(44100, 512, false, false);
  p->dispatch(vst::effSetBypass, 0, 1);
  p->dispatch(vst::effSetBypass, 0, 0);
  p->dispatch(vst::effSetProcessPrecision, 0, 7);  // no such precision
  p->setProcessPrecision(false);
  p->dispatch(vst::effSetPanLaw, 0, 99, nullptr, -1.0f);
  p->dispatch(vst::effSetTotalSampleToProcess, 0, -1);
  p->dispatch(vst::effSetTotalSampleToProcess, 0, 0);
  const vst::VstIntPtr tail = p->dispatch(vst::effGetTailSize);
  const vst::VstIntPtr midiIn = p->dispatch(vst::effGetNumMidiInputChannels);
  const vst::VstIntPtr midiOut = p->dispatch(vst::effGetNumMidiOutputChannels);
  p->dispatch(vst::effGetVendorVersion);
  p->dispatch(vst::effGetVstVersion);
  p->dispatch(vst::effCanBeAutomated, 0);
  p->resume();
  int64_t position = 0;
  ProcessStats stats = processSignal(*p, false, 4096, 512, Signal{}, position);
  std::string problem = stats.problems(bound_);
  if (!problem.empty()) return Outcome::fail(problem);
  if (midiIn < 0 || midiIn > 16 || midiOut < 0 || midiOut > 16)
    return Outcome::fail("reports " + std::to_string(midiIn) + " MIDI input and " +
                         std::to_string(midiOut) + " MIDI output channels; 0 to 16 are possible");
  return Outcome::pass("bypass, unknown precision, pan law, total samples answered; tail " +
                       std::to_string(tail) + ", MIDI channels " + std::to_string(midiIn) + " in, " +
                       std::to_string(midiOut) + " out");
}

// The named requests the validator sends; every other code below the end of
// the interface's list is one the interface retired or never defined.
bool isNamedRequest(vst::VstInt32 op) {
  switch (op) {
    case vst::effOpen: case vst::effClose: case vst::effSetProgram: case vst::effGetProgram:
    case vst::effSetProgramName: case vst::effGetProgramName: case vst::effGetParamLabel:
    case vst::effGetParamDisplay: case vst::effGetParamName: case vst::effSetSampleRate:
    case vst::effSetBlockSize: case vst::effMainsChanged: case vst::effEditGetRect:
    case vst::effEditOpen: case vst::effEditClose: case vst::effEditIdle: case vst::effGetChunk:
    case vst::effSetChunk: case vst::effProcessEvents: case vst::effCanBeAutomated:
    case vst::effString2Parameter: case vst::effGetProgramNameIndexed:
    case vst::effGetInputProperties: case vst::effGetOutputProperties:
    case vst::effGetPlugCategory: case vst::effOfflineNotify: case vst::effOfflinePrepare:
    case vst::effOfflineRun: case vst::effProcessVarIo: case vst::effSetSpeakerArrangement:
    case vst::effSetBypass: case vst::effGetEffectName: case vst::effGetVendorString:
    case vst::effGetProductString: case vst::effGetVendorVersion: case vst::effVendorSpecific:
    case vst::effCanDo: case vst::effGetTailSize: case vst::effGetParameterProperties:
    case vst::effGetVstVersion: case vst::effEditKeyDown: case vst::effEditKeyUp:
    case vst::effSetEditKnobMode: case vst::effGetMidiProgramName:
    case vst::effGetCurrentMidiProgram: case vst::effGetMidiProgramCategory:
    case vst::effHasMidiProgramsChanged: case vst::effGetMidiKeyName:
    case vst::effBeginSetProgram: case vst::effEndSetProgram: case vst::effGetSpeakerArrangement:
    case vst::effShellGetNextPlugin: case vst::effStartProcess: case vst::effStopProcess:
    case vst::effSetTotalSampleToProcess: case vst::effSetPanLaw: case vst::effBeginLoadBank:
    case vst::effBeginLoadProgram: case vst::effSetProcessPrecision:
    case vst::effGetNumMidiInputChannels: case vst::effGetNumMidiOutputChannels:
      return true;
    default:
      return false;
  }
}

Outcome Validator::undefinedRequests() {
  if (hasEditor_)
    // Among the retired codes are old editor requests (draw, mouse, key, top,
    // sleep), which a plug-in with an editor may act on without a window.
    return Outcome::skip("the plug-in has an editor, and retired codes include editor requests");
  auto p = instance(44100, 512, false, false);
  alignas(16) static unsigned char scratch[8192];
  std::vector<vst::VstInt32> codes;
  for (vst::VstInt32 op = 0; op < vst::kEffectOpcodeEnd; ++op)
    if (!isNamedRequest(op)) codes.push_back(op);
  for (vst::VstInt32 op : {vst::kEffectOpcodeEnd, vst::kEffectOpcodeEnd + 1, 1000, 0x7FFF, INT_MAX, -1, INT_MIN})
    codes.push_back(op);
  for (vst::VstInt32 op : codes) {
    step("request code " + std::to_string(op));
    std::memset(scratch, 0, sizeof scratch);
    p->dispatch(op, 0, 0, scratch);
  }
  p->resume();
  int64_t position = 0;
  ProcessStats stats = processSignal(*p, false, 4096, 512, Signal{}, position);
  return verdict(stats, std::to_string(codes.size()) + " retired or undefined request codes answered");
}

Outcome Validator::processingRates(float rate, bool doublePrecision) {
  auto p = instance(rate, 1, doublePrecision, false);
  ProcessStats all;
  int64_t position = 0;
  const bool quick = s_.quick;
  const int32_t* blocks = quick ? kQuickBlocks : kBlocks;
  const size_t blockCount = quick ? std::size(kQuickBlocks) : std::size(kBlocks);
  for (size_t b = 0; b < blockCount; ++b) {
    const int32_t block = blocks[b];
    step("block size " + std::to_string(block));
    p->suspend();
    p->setBlockSize(block);
    p->resume();
    // A zero-frame call first, then a stretch of whole and partial blocks.
    all.merge(processSignal(*p, doublePrecision, 0, block, Signal{}, position));
    const int64_t frames = std::max<int64_t>(4 * int64_t(block) + block / 2, 4096);
    ProcessStats stats = processSignal(*p, doublePrecision, frames, block, Signal{}, position);
    std::string problem = stats.problems(bound_);
    if (!problem.empty()) return Outcome::fail("block " + std::to_string(block) + ": " + problem);
    all.merge(stats);
  }
  return Outcome::pass(std::to_string(all.frames) + " frames in blocks of " +
                       std::to_string(blocks[0]) + " to " + std::to_string(blocks[blockCount - 1]) +
                       ", " + peakText(all));
}

Outcome Validator::inPlace(bool doublePrecision) {
  if (numInputs_ == 0) return Outcome::skip("the plug-in has no inputs");
  // Instances of a plug-in may differ by design (noise, random modulation);
  // the spread between two separate-buffer instances is the yardstick.
  const int64_t frames = 22050;
  std::vector<std::vector<double>> separateA, separateC, shared;
  {
    auto a = instance(44100, 512, doublePrecision);
    auto b = instance(44100, 512, doublePrecision);
    auto c = instance(44100, 512, doublePrecision);
    int64_t pa = 0, pb = 0, pc = 0;
    ProcessStats sa = processSignal(*a, doublePrecision, frames, 512, Signal{}, pa, false, &separateA);
    ProcessStats sb = processSignal(*b, doublePrecision, frames, 512, Signal{}, pb, true, &shared);
    processSignal(*c, doublePrecision, frames, 512, Signal{}, pc, false, &separateC);
    std::string problem = sb.problems(bound_);
    if (!problem.empty()) return Outcome::fail("in place: " + problem);
    problem = sa.problems(bound_);
    if (!problem.empty()) return Outcome::fail("separate buffers: " + problem);
  }
  double spread = 0, difference = 0;
  for (size_t ch = 0; ch < separateA.size(); ++ch)
    for (size_t i = 0; i < separateA[ch].size(); ++i) {
      spread = std::fmax(spread, std::fabs(separateA[ch][i] - separateC[ch][i]));
      difference = std::fmax(difference, std::fabs(separateA[ch][i] - shared[ch][i]));
    }
  const double allowed = 2.0 * spread + 1e-6;
  if (!(difference <= allowed))
    return Outcome::fail("in-place output differs from separate-buffer output by up to " +
                         number(difference) + ", where two instances differ by " + number(spread));
  return Outcome::pass("in-place output matches separate buffers (largest difference " +
                       number(difference) + ", instances differ by " + number(spread) + ")");
}

Outcome Validator::silence(bool doublePrecision) {
  auto p = instance(44100, 512, doublePrecision);
  int64_t position = 0;
  Signal quiet;
  quiet.kind = SignalKind::Silence;
  ProcessStats stats = processSignal(*p, doublePrecision, 88200, 512, quiet, position);
  std::string problem = stats.problems(bound_);
  if (!problem.empty()) return Outcome::fail(problem);
  if (stats.peak >= kTinyLevel)
    return Outcome::fail("silence in gives output up to " + number(stats.peak) + ", not below " +
                         number(kTinyLevel));
  if (stats.denormal > 0)
    return Outcome::fail("silence in gives " + std::to_string(stats.denormal) + " denormal output samples");
  return Outcome::pass("2 s of silence give finite output up to " + number(stats.peak) +
                       ", no denormals");
}

Outcome Validator::hostileInput(bool doublePrecision, double value, const char* what) {
  auto p = instance(44100, 512, doublePrecision);
  int64_t position = 0;
  processSignal(*p, doublePrecision, 22050, 512, Signal{}, position);
  Signal bad;
  bad.kind = SignalKind::Constant;
  bad.constant = value;
  step(std::string("processing ") + what);
  ProcessStats during = processSignal(*p, doublePrecision, 1024, 512, bad, position);
  step(std::string("processing a tone after ") + what);
  ProcessStats after = processSignal(*p, doublePrecision, 44100, 512, Signal{}, position);
  std::string problem = after.problems(bound_);
  if (!problem.empty()) return Outcome::fail("in the second after 1024 frames of " + std::string(what) + ": " + problem);
  if (during.unwritten > 0 || during.wroteBeyond || during.changedInput)
    return Outcome::fail("while the input was " + std::string(what) + ": " + during.problems(0));
  const bool cleanDuring = during.nonFinite == 0 && (bound_ == 0 || during.peak <= bound_);
  return Outcome::pass(std::string("output finite") + (bound_ > 0 ? " and within the bound" : "") +
                       (cleanDuring ? " during and after" : " after (not while the input was bad)") +
                       ", " + peakText(after));
}

Outcome Validator::parameterFuzz() {
  if (numParams_ == 0) return Outcome::skip("the plug-in has no parameters");
  auto p = instance(44100, 64);
  const int settings = s_.quick ? 300 : 3000;
  int64_t position = 0;
  int blocks = 0;
  ProcessStats all;
  for (int k = 0; k < settings; ++k) {
    const int32_t index = random_.below(numParams_);
    const int edge = random_.below(10);
    const float value = edge == 0 ? 0.0f : edge == 1 ? 1.0f : static_cast<float>(random_.uniform());
    p->setParameter(index, value);
    const float back = p->getParameter(index);
    if (!std::isfinite(back) || back < 0.0f || back > 1.0f)
      return Outcome::fail("parameter " + std::to_string(index) + " set to " + number(value) +
                           " reads back as " + number(back));
    host::TextReply display = p->parameterDisplay(index);
    if (!display.ok())
      return Outcome::fail("display of parameter " + std::to_string(index) + " at " + number(value) +
                           " (\"" + display.text + "\"): " + display.problem());
    if (k % 8 == 0) {
      ProcessStats stats = processSignal(*p, false, 64, 64, Signal{}, position);
      std::string problem = stats.problems(bound_);
      if (!problem.empty())
        return Outcome::fail("after setting parameter " + std::to_string(index) + " to " +
                             number(value) + ": " + problem);
      all.merge(stats);
      ++blocks;
    }
  }
  return Outcome::pass(std::to_string(settings) + " random settings with display texts checked, " +
                       std::to_string(blocks) + " blocks processed, " + peakText(all));
}

std::string firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size())
    return "sizes differ: " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + " bytes";
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return "bytes differ from offset " + std::to_string(i);
  return {};
}

std::vector<uint8_t> valueBytes(const std::vector<float>& values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(float));
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

Outcome Validator::stateRoundTrip(bool preset) {
  auto p = instance(44100, 512, false, false);
  // Start from a state of our making, not only the defaults.
  for (int32_t i = 0; i < numParams_; ++i) p->setParameter(i, static_cast<float>(random_.uniform()));
  const bool chunks = (flags_ & vst::effFlagsProgramChunks) != 0;
  auto save = [&](std::string& problem) {
    return chunks ? p->getChunk(preset, &problem) : valueBytes(p->parameterValues());
  };
  std::string problem;
  const std::vector<uint8_t> saved = save(problem);
  if (saved.empty() && chunks) return Outcome::fail(problem);
  const std::vector<float> values = p->parameterValues();
  for (int32_t i = 0; i < numParams_; ++i) p->setParameter(i, static_cast<float>(random_.uniform()));
  if (chunks) {
    p->setChunk(saved.data(), saved.size(), preset);
  } else {
    for (int32_t i = 0; i < numParams_; ++i) p->setParameter(i, values[static_cast<size_t>(i)]);
  }
  const std::vector<uint8_t> again = save(problem);
  if (again.empty() && chunks) return Outcome::fail("after the restore: " + problem);
  // Bytes, not parameter values: a plug-in may keep a setting in its state
  // only as far as it means something (a switch as on or off).
  std::string difference = firstDifference(saved, again);
  if (!difference.empty()) return Outcome::fail("save, restore, save again: " + difference);
  return Outcome::pass(std::string(chunks ? "state block" : "parameter values") + " of " +
                       std::to_string(saved.size()) + " bytes comes back byte for byte");
}

Outcome Validator::badStateBlocks() {
  if (!(flags_ & vst::effFlagsProgramChunks))
    return Outcome::skip("the plug-in's state is its parameter values, not a block");
  auto p = instance(44100, 512);
  std::string problem;
  const std::vector<uint8_t> good = p->getChunk(false, &problem);
  if (good.empty()) return Outcome::fail(problem);
  const size_t n = good.size();
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  auto randomBytes = [&](size_t size) {
    std::vector<uint8_t> b(size);
    for (auto& x : b) x = static_cast<uint8_t>(random_.next());
    return b;
  };
  cases.push_back({"an empty block", {}});
  cases.push_back({"a 1-byte block", randomBytes(1)});
  cases.push_back({"a 3-byte block", randomBytes(3)});
  if (n > 1) cases.push_back({"the saved block less its last byte", {good.begin(), good.end() - 1}});
  if (n > 2) cases.push_back({"the first half of the saved block", {good.begin(), good.begin() + static_cast<long>(n / 2)}});
  cases.push_back({"random bytes of the right size", randomBytes(n)});
  cases.push_back({"a block of all ones", std::vector<uint8_t>(n, 0xFF)});
  {
    std::vector<uint8_t> nan(n);
    const float q = std::numeric_limits<float>::quiet_NaN();
    for (size_t i = 0; i + 4 <= n; i += 4) std::memcpy(&nan[i], &q, 4);
    cases.push_back({"a block of NaN floats", nan});
    std::vector<uint8_t> inf(n);
    const float f = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i + 4 <= n; i += 4) std::memcpy(&inf[i], &f, 4);
    cases.push_back({"a block of infinite floats", inf});
  }
  cases.push_back({"random bytes of twice the size", randomBytes(2 * n)});
  int64_t position = 0;
  std::vector<std::string> kept;
  for (const Case& c : cases) {
    step(c.name);
    // Right before an unreadable page: a read past the block's end faults and
    // is reported as this check's crash.
    host::GuardedBlock block(c.bytes.size());
    if (!block.valid()) return Outcome::fail("the validator could not get guarded memory");
    if (!c.bytes.empty()) std::memcpy(block.data(), c.bytes.data(), c.bytes.size());
    p->setChunk(block.data(), c.bytes.size(), false);
    // The values a bad block leaves are the plug-in's business (it may keep
    // what the host gave it); that it answers sanely afterwards is not.
    int outside = 0;
    for (int32_t i = 0; i < numParams_; ++i) {
      const float v = p->getParameter(i);
      if (!(v >= 0.0f && v <= 1.0f)) ++outside;
      host::TextReply display = p->parameterDisplay(i);
      if (!display.ok())
        return Outcome::fail("after " + c.name + ", the display of parameter " + std::to_string(i) +
                             ": " + display.problem());
    }
    if (outside > 0)
      kept.push_back(c.name + " leaves " + std::to_string(outside) + " outside 0 to 1");
    ProcessStats stats = processSignal(*p, false, 2048, 512, Signal{}, position);
    std::string trouble = stats.problems(bound_);
    if (!trouble.empty()) return Outcome::fail("after " + c.name + ": " + trouble);
  }
  p->setChunk(good.data(), good.size(), false);
  std::string difference = firstDifference(good, p->getChunk(false, &problem));
  if (!difference.empty()) return Outcome::fail("restoring the good block after the bad ones: " + difference);
  std::string note;
  for (const std::string& k : kept) note += (note.empty() ? "; parameter values: " : ", ") + k;
  return Outcome::pass(std::to_string(cases.size()) +
                       " bad, short and long blocks (short ones against an unreadable page) taken "
                       "without a read past their end; texts and processing sane afterwards" + note);
}

Outcome Validator::twoInstances() {
  auto a = instance(44100, 512);
  auto b = instance(44100, 512);
  const std::vector<float> before = b->parameterValues();
  std::string problem;
  const bool chunks = (flags_ & vst::effFlagsProgramChunks) != 0;
  const std::vector<uint8_t> stateBefore = chunks ? b->getChunk(false, &problem) : std::vector<uint8_t>();
  for (int32_t i = 0; i < numParams_; ++i) a->setParameter(i, static_cast<float>(random_.uniform()));
  if (chunks) a->getChunk(false, &problem);
  const std::vector<float> after = b->parameterValues();
  for (size_t i = 0; i < before.size(); ++i)
    if (std::memcmp(&before[i], &after[i], sizeof(float)) != 0)
      return Outcome::fail("setting parameter " + std::to_string(i) + " of one instance changed it in the other");
  if (chunks) {
    std::string difference = firstDifference(stateBefore, b->getChunk(false, &problem));
    if (!difference.empty()) return Outcome::fail("the other instance's state changed: " + difference);
  }
  int64_t pa = 0, pb = 0;
  Signal quiet;
  quiet.kind = SignalKind::Silence;
  Signal loud;
  loud.kind = SignalKind::Constant;
  loud.constant = 0.9;
  ProcessStats silentB;
  for (int k = 0; k < 40; ++k) {
    processSignal(*a, false, 512, 512, k % 2 ? loud : Signal{}, pa);
    silentB.merge(processSignal(*b, false, 512, 512, quiet, pb));
  }
  if (silentB.peak >= kTinyLevel)
    return Outcome::fail("an instance fed silence gives output up to " + number(silentB.peak) +
                         " while another processes a loud signal");
  a->close();
  ProcessStats rest = processSignal(*b, false, 4096, 512, Signal{}, pb);
  std::string trouble = rest.problems(bound_);
  if (!trouble.empty()) return Outcome::fail("after the other instance closed: " + trouble);
  return Outcome::pass("parameters, state and audio independent; one goes on after the other closes");
}

Outcome Validator::threadedAutomation() {
  if (numParams_ == 0) return Outcome::skip("the plug-in has no parameters");
  auto p = instance(44100, 64);
  const int blocks = s_.quick ? 500 : 4000;
  std::atomic<bool> processingDone{false};
  std::atomic<long> settings{0};
  std::atomic<int> displayFaults{0};
  const uint64_t seed = random_.next();
  // The second thread sets and shows parameters for as long as processing
  // runs (and at most a bounded number of times).
  std::thread automation([&] {
    Random r(seed);
    for (long k = 0; !processingDone && k < 20000000; ++k) {
      const int32_t index = r.below(numParams_);
      p->setParameter(index, static_cast<float>(r.uniform()));
      if (k % 16 == 0 && !p->parameterDisplay(index).ok()) ++displayFaults;
      settings = k + 1;
    }
  });
  // Processing starts once automation is under way.
  while (settings == 0) std::this_thread::yield();
  ProcessStats all;
  int64_t position = 0;
  for (int k = 0; k < blocks; ++k) all.merge(processSignal(*p, false, 64, 64, Signal{}, position));
  processingDone = true;
  automation.join();
  std::string problem = all.problems(bound_);
  if (!problem.empty()) return Outcome::fail(problem);
  if (displayFaults > 0)
    return Outcome::fail(std::to_string(displayFaults.load()) + " display texts overran or were unterminated");
  return Outcome::pass(std::to_string(settings.load()) + " settings from a second thread during " +
                       std::to_string(blocks) + " blocks, " + peakText(all));
}

Outcome Validator::floatingPointControl() {
  if (!FloatingPointControl::hasSse()) return Outcome::skip("not an SSE target");
  auto p = instance(44100, 512, false);
  const FloatingPointControl original = FloatingPointControl::current();
  // The host's own mode, as many hosts run: flush-to-zero and denormals-are-zero.
  FloatingPointControl host = original;
  host.sse |= 0x8040u;
  std::string fault;
  for (const FloatingPointControl& mode : {original, host}) {
    FloatingPointControl::set(mode);
    int64_t position = 0;
    processSignal(*p, false, 1024, 512, Signal{}, position);
    if (hasDouble()) {
      p->suspend();
      p->setProcessPrecision(true);
      p->resume();
      processSignal(*p, true, 1024, 512, Signal{}, position);
      p->suspend();
      p->setProcessPrecision(false);
      p->resume();
    }
    const FloatingPointControl seen = FloatingPointControl::current();
    if (!(seen == mode) && fault.empty())
      fault = "processing changed the caller's floating-point control from " + mode.describe() +
              " to " + seen.describe();
  }
  FloatingPointControl::set(original);
  if (!fault.empty()) return Outcome::fail(fault);
  return Outcome::pass("the caller's rounding and flush-to-zero modes come back unchanged");
}

Outcome Validator::suspendResume() {
  auto p = instance(44100, 512);
  int64_t position = 0;
  ProcessStats all;
  for (int k = 0; k < 8; ++k) {
    all.merge(processSignal(*p, false, 2048, 512, Signal{}, position));
    p->suspend();
    if (k % 2) p->setSampleRate(k % 4 == 1 ? 48000.0f : 44100.0f);
    p->resume();
  }
  std::string problem = all.problems(bound_);
  if (!problem.empty()) return Outcome::fail(problem);
  const vst::VstIntPtr closed = p->close();
  return Outcome::pass("8 suspend and resume cycles, rate changes between; close answered " +
                       std::to_string(closed));
}

void Validator::runAll() {
  // Reading the record sets what the other checks go by, so it runs here.
  check("create an instance and read its record", [&] { return record(); }, false);
  if (report_.failed() > 0) return;
  check("open and close many instances", [&] { return manyInstances(); });
  check("identity, version and category", [&] { return identity(); });
  check("capability questions, odd ones included", [&] { return capabilityQuestions(); });
  check("parameter values and texts", [&] { return parameterTexts(); });
  check("parameter requests with out-of-range indices", [&] { return outOfRangeParameters(); });
  check("program requests with out-of-range indices", [&] { return programs(); });
  check("odd sample rates and block sizes", [&] { return oddRates(); });
  check("processing switched on and off out of order", [&] { return outOfOrderSwitching(); });
  check("requests with empty structures and out-of-range channels", [&] { return structRequests(); });
  check("editor requests", [&] { return editorRequests(); });
  check("bypass, precision, pan law and other requests", [&] { return otherRequests(); });
  check("retired and undefined request codes", [&] { return undefinedRequests(); });
  const bool quick = s_.quick;
  const float* rates = quick ? kQuickRates : kRates;
  const size_t rateCount = quick ? std::size(kQuickRates) : std::size(kRates);
  for (bool dbl : {false, true}) {
    for (size_t r = 0; r < rateCount; ++r) {
      const std::string name = std::string(bits(dbl)) + " processing at " +
                               std::to_string(static_cast<int>(rates[r])) + " Hz";
      if (dbl && !hasDouble()) {
        check(name, [] { return Outcome::skip("the plug-in does not offer 64-bit processing"); });
        continue;
      }
      check(name, [&, dbl, r] { return processingRates(rates[r], dbl); });
    }
  }
  for (bool dbl : precisions()) {
    const std::string b = bits(dbl);
    check(b + " in-place processing", [&, dbl] { return inPlace(dbl); });
    check(b + " silence in", [&, dbl] { return silence(dbl); });
    check(b + " NaN input", [&, dbl] {
      return hostileInput(dbl, std::numeric_limits<double>::quiet_NaN(), "NaN");
    });
    check(b + " infinite input", [&, dbl] {
      return hostileInput(dbl, std::numeric_limits<double>::infinity(), "+infinity");
    });
    check(b + " negative infinite input", [&, dbl] {
      return hostileInput(dbl, -std::numeric_limits<double>::infinity(), "-infinity");
    });
    check(b + " denormal input", [&, dbl] {
      const double tiny = dbl ? std::numeric_limits<double>::denorm_min() * 1e5
                              : double(std::numeric_limits<float>::denorm_min()) * 1e3;
      return hostileInput(dbl, tiny, "denormals");
    });
  }
  check("parameter fuzzing", [&] { return parameterFuzz(); });
  check("state save, change, restore, save again (bank)", [&] { return stateRoundTrip(false); });
  check("state save, change, restore, save again (program)", [&] { return stateRoundTrip(true); });
  check("bad and short state blocks", [&] { return badStateBlocks(); });
  check("two instances side by side", [&] { return twoInstances(); });
  check("parameters automated from a second thread during processing",
              [&] { return threadedAutomation(); });
  check("floating-point control of the caller", [&] { return floatingPointControl(); });
  check("suspend, resume and close", [&] { return suspendResume(); });
}

uint64_t clockSeed() {
  return static_cast<uint64_t>(
             std::chrono::system_clock::now().time_since_epoch().count()) % 1000000007ull;
}

}  // namespace

int runValidate(const Settings& settings) {
  std::printf("Validating %s (seed %llu%s)\n", settings.pluginPath.c_str(),
              static_cast<unsigned long long>(settings.seed), settings.quick ? ", quick" : "");
  std::fflush(stdout);
  Report report(settings.pluginPath, settings.seed, settings.timeout, !settings.inProcess);
  std::unique_ptr<host::PluginModule> module;
  report.run("load the module and find its entry point", [&] {
    std::string error;
    module = host::PluginModule::load(settings.pluginPath, error);
    if (!module) return Outcome::fail(error);
    return Outcome::pass(std::string("entry point ") + module->entryName());
  }, false);
  if (module) {
    Validator validator(settings, *module, report);
    validator.runAll();
    report.run("unload the module", [&] {
      module.reset();
      return Outcome::pass();
    }, false);
  }
  return report.finish();
}

CommandRun defineValidate(CLI::App& command) {
  auto settings = std::make_shared<Settings>();
  settings->seed = clockSeed();
  command.footer(kValidateAbout);
  addPluginOption(command, settings->pluginPath);
  command.add_option("--seed", settings->seed,
                     wrapped("seed for the random choices (default: from the clock; the summary names "
                     "it, so a run can be repeated)"))
      ->type_name("N")
      ->check(wholeNumber(0, LLONG_MAX));
  command.add_flag("--quick", settings->quick, wrapped("fewer rates, block sizes, instances and iterations"));
  command.add_option("--max-output", settings->maxOutput, wrapped("fail output whose magnitude exceeds X"))
      ->type_name("X")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            char* end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(v > 0) || !std::isfinite(v))
              return "takes a positive number, not '" + value + "'";
            return {};
          },
          ""));
  command.add_option("--timeout", settings->timeout,
                     wrapped("fail a check that takes longer than S seconds (default 120)"))
      ->type_name("S")
      ->check(wholeNumber(1, 86400));
  command.add_flag("--in-process", settings->inProcess,
                   wrapped("run every check in this process; by default each check runs in a child "
                   "process where the platform can fork (not on Windows), so that a crash "
                   "fails one check and the run goes on"));
  return [settings] { return runValidate(*settings); };
}

}  // namespace tarnwick::tools
