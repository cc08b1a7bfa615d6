/*
 * Holds the CLAP checks of what a plug-in says about itself: its descriptors, audio ports and
 * parameters, and the threads its host calls come on. interfaceChecks hands them out as table
 * rows, and each takes the Session, which carries the loaded module, the facts already read from
 * the plug-in and the random source. A check makes its own instances, gathers faults in a list and
 * lets Outcome::of turn that list into a failure or a pass with details. Where the plug-in is
 * Tarnwick's own, the checks also compare it with the constants in core.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <set>
#include <tuple>

#include "clap/plugin-features.h"
#include "core/identity.h"
#include "core/parameter_table.h"
#include "validator/clap/checks.h"
#include "validator/output_comparison.h"
#include "validator/parameter_texts.h"
#include "validator/supervisor.h"

namespace tarnwick::validator::clap {
namespace {

using host::clap::versionText;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// What the interface fills is first set to this, so that a text the plug-in
// leaves unterminated shows.
constexpr int kUnwrittenByte = 0x5A;
// The room the host gives a value's text.
constexpr uint32_t kValueTextSize = 256;

// Faults for the port names the plug-in left unterminated.
void expectTerminatedPortNames(ClapInstance& p, std::vector<std::string>& faults) {
  // The ports extension is optional and its functions are plain pointers, so each is tested before
  // use; a plug-in without them has no names to judge.
  if (!p.audioPorts || !p.audioPorts->count || !p.audioPorts->get) return;
  for (bool input : {true, false}) {
    const uint32_t count = p.audioPorts->count(p.plugin, input);
    // The bound of 64 keeps a nonsense count from making the loop run for ages.
    for (uint32_t i = 0; i < count && i < 64; ++i) {
      clap_audio_port_info_t raw;
      // Filled anew for each port, so a terminator left by an earlier name can't hide that this
      // one has none.
      std::memset(&raw, kUnwrittenByte, sizeof raw);
      // A refused port is passed over here, as there is no name to look at.
      if (!p.audioPorts->get(p.plugin, i, input, &raw)) continue;
      if (std::string problem = unterminated(raw.name, sizeof raw.name); !problem.empty())
        faults.push_back(std::string(input ? "input" : "output") + " port " + std::to_string(i) +
                         " name: " + problem);
    }
  }
}

// The same for a parameter's name and module.
void expectTerminatedInfo(ClapInstance& p, uint32_t index, const std::string& which,
                          std::vector<std::string>& faults) {
  if (!p.params || !p.params->get_info) return;
  clap_param_info_t raw;
  std::memset(&raw, kUnwrittenByte, sizeof raw);
  // As with the ports, a refusal leaves nothing to judge, and the function returns without a
  // fault.
  if (!p.params->get_info(p.plugin, index, &raw)) return;
  if (std::string problem = unterminated(raw.name, sizeof raw.name); !problem.empty())
    faults.push_back(which + " name: " + problem);
  if (std::string problem = unterminated(raw.module, sizeof raw.module); !problem.empty())
    faults.push_back(which + " module: " + problem);
}

// A value's text, as valueText gives it, and a fault if the plug-in left it
// unterminated (noted once, in unterminatedNoted).
bool shownText(ClapInstance& p, clap_id id, double value, std::string& text,
               const std::string& which, bool& unterminatedNoted,
               std::vector<std::string>& faults) {
  // False means only that there is no text for this value, and adds no fault here.
  if (!p.params || !p.params->value_to_text) return false;
  char buffer[kValueTextSize];
  std::memset(buffer, kUnwrittenByte, sizeof buffer);
  if (!p.params->value_to_text(p.plugin, id, value, buffer, sizeof buffer)) return false;
  // The flag belongs to the caller and lasts for one parameter, so a plug-in that never terminates
  // its texts gets one fault for each parameter rather than one for each value tried.
  if (std::string problem = unterminated(buffer, sizeof buffer);
      !problem.empty() && !unterminatedNoted) {
    faults.push_back(which + " text at " + number(value) + ": " + problem);
    unterminatedNoted = true;
  }
  // Copies up to the first zero byte, or the whole 256 bytes if there is none, so it can't read
  // past the buffer. An unterminated text is still returned, and the round trip goes on with it.
  text.assign(buffer, std::find(buffer, buffer + sizeof buffer, '\0'));
  return true;
}

// Compares contents, not pointers, since each entry is a std::string.
bool has(const std::vector<std::string>& list, const char* item) {
  for (const std::string& entry : list)
    if (entry == item) return true;
  return false;
}

// First goes through everything the factory lists, then looks closer at the one plug-in the
// session works with. Faults are collected rather than returned at once, so that one run names
// them all.
Outcome descriptorAndFeatures(Session& s) {
  std::vector<std::string> faults;
  const uint32_t count = s.module->pluginCount();
  std::set<std::string> ids;
  // Looks at no more than 1024 entries, while the later steps still use the count as the factory
  // gave it.
  for (uint32_t i = 0; i < count && i < 1024; ++i) {
    step("descriptor " + std::to_string(i));
    Descriptor d;
    std::string error;
    // An unreadable descriptor is a fault in itself, and the rest of the loop needs its fields, so
    // the next one is taken.
    if (!s.module->descriptor(i, d, error)) {
      faults.push_back(error);
      continue;
    }
    const std::string which = "plug-in " + std::to_string(i) + " (" + d.id + ")";
    // insert reports false when the ID is already there, so of two plug-ins with the same ID the
    // later one is named.
    if (!ids.insert(d.id).second) faults.push_back(which + " has the ID of an earlier one");
    if (d.id.empty() || d.name.empty()) faults.push_back(which + " has an empty ID or name");
    if (!clap_version_is_compatible(d.clapVersion))
      faults.push_back(which + " is of CLAP version " + versionText(d.clapVersion));
  }
  // Indices past the list and IDs the factory does not know must do no harm.
  step("descriptor past the list");
  // Valid indices end at count - 1, so count is the first one past the list, and a null answer is
  // the right one.
  if (s.module->factory()->get_plugin_descriptor(s.module->factory(), count) != nullptr)
    faults.push_back("the factory gives a descriptor for index " + std::to_string(count) +
                     ", past its " + std::to_string(count));
  step("creating a plug-in of an unknown ID");
  {
    // The host is declared before the plug-in is asked for and lives to the end of this block, so
    // it outlasts a plug-in that should not have been made, up to its destroy call.
    host::clap::Host host(host::clap::kHostVersion);
    const clap_plugin_t* stranger = s.module->factory()->create_plugin(
        s.module->factory(), host.host(), "tarnwick.validator.no-such-plug-in");
    // A plug-in made here is never initialised; destroying it is the one call it gets, so that it
    // doesn't leak.
    if (stranger) {
      faults.push_back("the factory makes a plug-in for an ID it does not list");
      if (stranger->destroy) stranger->destroy(stranger);
    }
  }
  const Descriptor& d = s.descriptor;
  step("the instance's own descriptor");
  {
    auto p = s.instance(44100, false);
    // The order matters: a null descriptor or ID must be caught before the comparison, because
    // comparing a std::string with a null pointer is undefined.
    if (!p->plugin->desc || !p->plugin->desc->id || d.id != p->plugin->desc->id)
      faults.push_back("the instance's descriptor does not carry the factory's ID " + quoted(d.id));
  }
  const char* const mainKinds[] = {CLAP_PLUGIN_FEATURE_INSTRUMENT, CLAP_PLUGIN_FEATURE_AUDIO_EFFECT,
                                   CLAP_PLUGIN_FEATURE_NOTE_EFFECT, CLAP_PLUGIN_FEATURE_ANALYZER};
  std::string kind;
  // One of the four kinds is enough, and a plug-in that names several is not at fault.
  for (const char* k : mainKinds)
    if (has(d.features, k)) kind += (kind.empty() ? "" : ", ") + std::string(k);
  if (kind.empty())
    faults.push_back("its features name none of instrument, audio-effect, note-effect, analyzer");
  // Each row pairs what the descriptor says with what core says, so a build whose identity has
  // drifted from the constants fails with both texts shown.
  if (s.ownPlugin) {
    const struct {
      const char* what;
      const std::string& is;
      std::string should;
    } fields[] = {{"name", d.name, core::kEffectName},
                  {"vendor", d.vendor, core::kVendorName},
                  {"version", d.version, core::kVersionText},
                  {"address", d.url, core::kUrl}};
    for (const auto& f : fields)
      if (f.is != f.should)
        faults.push_back(std::string("its ") + f.what + " is " + quoted(f.is) +
                         " where the effect's is " + quoted(f.should));
    for (const char* feature : {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO})
      if (!has(d.features, feature))
        faults.push_back(std::string("its features lack ") + quoted(feature));
  }
  std::string features;
  for (const std::string& f : d.features) features += (features.empty() ? "" : " ") + f;
  return Outcome::of(faults, counted(count, "plug-in", "plug-ins") + " with unique IDs; " + d.name +
                                 " by " + quoted(d.vendor) + ", version " + quoted(d.version) +
                                 ", features: " + features);
}

// A port list's faults: sane channel counts, types that agree with them, at
// most one main port (the first, when there is one), unique IDs.
void judgePorts(const std::vector<PortInfo>& ports, const char* side,
                std::vector<std::string>& faults) {
  std::set<clap_id> ids;
  for (size_t i = 0; i < ports.size(); ++i) {
    const PortInfo& port = ports[i];
    const std::string which = std::string(side) + " port " + std::to_string(i);
    if (!ids.insert(port.id).second) faults.push_back(which + " has the ID of an earlier one");
    // From 1 to 64 channels are accepted.
    if (port.channels == 0 || port.channels > 64)
      faults.push_back(which + " has " + std::to_string(port.channels) + " channels");
    // Only the stereo and mono types fix a channel count; a port of another type, or of none, is
    // not judged here. A port of type stereo with 1 channel is a fault.
    if ((port.type == CLAP_PORT_STEREO && port.channels != 2) ||
        (port.type == CLAP_PORT_MONO && port.channels != 1))
      faults.push_back(which + " is of type " + quoted(port.type) + " with " +
                       std::to_string(port.channels) + " channels");
    // Allowing the main flag at index 0 alone also rules out two main ports on one side.
    if ((port.flags & CLAP_AUDIO_PORT_IS_MAIN) && i != 0)
      faults.push_back(which + " is a main port, but not the first");
    if ((port.flags & CLAP_AUDIO_PORT_PREFERS_64BITS) &&
        !(port.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS))
      faults.push_back(which + " prefers 64 bits it does not support");
  }
}

// Gives for example \"2-channel stereo main 64-bit\", with a comma between ports; it serves the
// pass detail and the fault for the effect's own layout.
std::string portText(const std::vector<PortInfo>& ports) {
  if (ports.empty()) return "none";
  std::string text;
  for (const PortInfo& port : ports)
    text += (text.empty() ? "" : ", ") + std::to_string(port.channels) + "-channel" +
            (port.type.empty() ? "" : " " + port.type) +
            ((port.flags & CLAP_AUDIO_PORT_IS_MAIN) ? " main" : "") +
            ((port.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS) ? " 64-bit" : "");
  return text;
}

// Works in two parts: the port lists are judged on an instance first, and only if they hold up are
// the two renders, separate and in place, made and compared.
Outcome portConfiguration(Session& s) {
  auto p = s.instance(44100, false);
  std::vector<std::string> faults;
  const std::vector<PortInfo> in = p->ports(true), out = p->ports(false);
  judgePorts(in, "input", faults);
  judgePorts(out, "output", faults);
  expectTerminatedPortNames(*p, faults);
  // An in-place pair names a port of the other side that names it back.
  bool paired = false;
  // Goes through the same test from both sides, with pointers in the tuples so that the lists
  // aren't copied. If an input names an output that names nothing back, the input gets the fault
  // and the output, having no pair, is skipped.
  for (const auto& [side, ports, others] :
       {std::tuple{"input", &in, &out}, std::tuple{"output", &out, &in}})
    for (size_t i = 0; i < ports->size(); ++i) {
      const clap_id pair = (*ports)[i].inPlacePair;
      if (pair == CLAP_INVALID_ID) continue;
      // For example input ID 0 with pair 1 and output ID 1 with pair 0, both of 2 channels, match.
      // A different channel count breaks the pair even if the IDs agree.
      bool found = false;
      for (const PortInfo& other : *others)
        if (other.id == pair && other.inPlacePair == (*ports)[i].id &&
            other.channels == (*ports)[i].channels)
          found = true;
      // A matching pair on a later port is accepted but doesn't set paired, since the in-place
      // render below rests on the first ports.
      if (!found)
        faults.push_back(std::string(side) + " port " + std::to_string(i) + " names port " +
                         std::to_string(pair) +
                         " its in-place pair, which does not name it back "
                         "with as many channels");
      else if (i == 0)
        paired = true;
    }
  step("port info past the lists");
  std::vector<std::string> beyond;
  for (bool input : {true, false}) {
    clap_audio_port_info_t raw;
    // The list's size is the first index past it: with one input, index 1 is asked for. An answer
    // is kept for the note in the pass detail and isn't a fault.
    const uint32_t n = static_cast<uint32_t>((input ? in : out).size());
    if (p->audioPorts && p->audioPorts->get(p->plugin, n, input, &raw))
      beyond.push_back(std::string(input ? "input " : "output ") + std::to_string(n));
  }
  if (s.ownPlugin) {
    // ANDing the two ports' flags leaves a bit only where both have it, so one test covers the
    // input and the output.
    const bool expected = in.size() == 1 && out.size() == 1 && in[0].channels == 2 &&
                          out[0].channels == 2 && in[0].type == CLAP_PORT_STEREO &&
                          out[0].type == CLAP_PORT_STEREO &&
                          (in[0].flags & out[0].flags & CLAP_AUDIO_PORT_IS_MAIN) &&
                          (in[0].flags & out[0].flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS) && paired;
    if (!expected)
      faults.push_back(
          "the effect has one stereo main input and output, 64-bit capable and an "
          "in-place pair; it gives inputs: " +
          portText(in) + "; outputs: " + portText(out));
  }
  // Ends here on a fault, because rendering through ports that are described wrongly would tell
  // nothing more.
  if (!faults.empty()) return Outcome::of(faults, {});

  // Where the main ports pair, processing in place gives what separate
  // buffers give.
  std::string inPlace;
  // Without a pair, or with unequal input and output counts, no render is made and the pass detail
  // doesn't mention one.
  if (paired && s.inputs == s.outputs) {
    for (bool dbl : s.precisions()) {
      // Indexed by sameBuffers: 0 holds the render with separate buffers and 1 the one in place.
      Output output[2];
      for (bool sameBuffers : {false, true}) {
        step(std::string(sameBuffers ? "in place, " : "separate buffers, ") + bits(dbl));
        // Restarts the C library's generator before each render, so that a plug-in drawing on the
        // same rand() gets the same numbers in both; otherwise its noise would show as a
        // difference.
        std::srand(1);
        // A new instance and a position of 0 for each render keep tails and other state of the
        // first out of the second.
        auto q = s.instance();
        int64_t position = 0;
        CallRecord record;
        Outcome clean = s.verdict(s.process(*q, 44100, dbl, 4096, 512, Signal{}, position, nullptr,
                                            &output[sameBuffers], &record, false, sameBuffers),
                                  record, {});
        // Each render must be good in itself before the two are compared; otherwise two equally
        // broken outputs would agree.
        if (clean.kind == Outcome::Fail)
          return Outcome::fail(std::string(sameBuffers ? "in place" : "with separate buffers") +
                               ", " + bits(dbl) + ": " + clean.text);
      }
      // The comparison is exact, with no tolerance: a difference in a sample's last bit fails the
      // check.
      if (!sameBits(output[0], output[1]))
        return Outcome::fail(std::string("processing in place, ") + bits(dbl) +
                             " gives other output than with separate buffers, from " +
                             firstOutputDifference(output[1], output[0]));
    }
    inPlace = "; in place gives what separate buffers give";
  }
  std::string note;
  // The first entry brings the opening words and later ones a comma, so the text stays empty when
  // the plug-in gave no such answer.
  for (const std::string& b : beyond)
    note += (note.empty() ? "; it gives info on ports past its count: " : ", ") + b;
  return Outcome::of(faults, "inputs: " + portText(in) + "; outputs: " + portText(out) +
                                 (paired ? "; the main ports are an in-place pair" : "") + inPlace +
                                 note);
}

// Shifting the flag up by one and taking 1 away sets its bit and every bit below it: from 1 << 15
// this makes 65535. A flag above that bit is reported as undefined.
constexpr uint32_t kKnownParameterFlags = (CLAP_PARAM_REQUIRES_PROCESS << 1) - 1;

Outcome parameterTexts(Session& s) {
  // An empty list is skipped rather than passed, as nothing would have been shown.
  if (s.parameters.empty()) return Outcome::skip("the plug-in has no parameters");
  auto p = s.instance(44100, false);
  std::vector<std::string> faults;
  std::set<clap_id> ids;
  // Drawn once from the session's seeded generator and used for each parameter, so the same seed
  // tries the same spread.
  const std::vector<double> fractions = fractionSpread(s.random);
  int roundTrips = 0, unread = 0;
  // The limit is tested between parameters, so the one that reaches 8 faults is still finished and
  // the total may go over. It keeps a plug-in with thousands of bad parameters from flooding the
  // report.
  for (size_t index = 0; index < s.parameters.size() && faults.size() < 8; ++index) {
    const ParamInfo& info = s.parameters[index];
    const std::string which =
        "parameter " + std::to_string(index) + " (ID " + std::to_string(info.id) + ")";
    if (!ids.insert(info.id).second) faults.push_back(which + " has the ID of an earlier one");
    if (info.id == CLAP_INVALID_ID) faults.push_back(which + " has the invalid ID");
    if (info.flags & ~kKnownParameterFlags)
      faults.push_back(which + " has flags " + std::to_string(info.flags) +
                       " the interface does not define");
    if ((info.flags & CLAP_PARAM_IS_AUTOMATABLE) && (info.flags & CLAP_PARAM_IS_READONLY))
      faults.push_back(which + " is both automatable and read-only");
    // NaN and infinite bounds fail isfinite, while equal bounds are allowed. The rest of the loop
    // measures values against the range, so a parameter without a usable one is left at this
    // point.
    if (!(std::isfinite(info.min) && std::isfinite(info.max) && info.min <= info.max)) {
      faults.push_back(which + " has the range " + number(info.min) + " to " + number(info.max));
      continue;
    }
    // Written as a negation so that a NaN default, for which both comparisons are false, is a
    // fault too.
    if (!(info.defaultValue >= info.min && info.defaultValue <= info.max))
      faults.push_back(which + " has the default " + number(info.defaultValue) +
                       ", outside its range");
    double now = 0;
    // now is read on an instance whose parameters this check has not changed; a refusal and a
    // value out of range, NaN included, give the same fault.
    if (!p->paramValue(info.id, now) || !(now >= info.min && now <= info.max))
      faults.push_back(which + " gives no value in its range");
    // Applies to the indices that core knows; any parameters beyond them are caught by the count
    // at the end.
    if (s.ownPlugin && core::isParameterIndex(static_cast<int32_t>(index)) &&
        (info.id != index || info.min != 0.0 || info.max != 1.0 || info.defaultValue != 0.5 ||
         !(info.flags & CLAP_PARAM_IS_AUTOMATABLE)))
      faults.push_back(which + " is not the effect's: ID " + std::to_string(index) +
                       ", 0 to 1, default 0.5, automatable");
    expectTerminatedInfo(*p, static_cast<uint32_t>(index), which, faults);
    // Declared inside the loop and captured by reference below, which is what makes shownText note
    // the fault once for each parameter.
    bool unterminatedNoted = false;
    const ParameterTexts texts{
        [&](double v, std::string& text) {
          return shownText(*p, info.id, v, text, which, unterminatedNoted, faults);
        },
        [&](const std::string& text, double& v) { return p->textValue(info.id, text, v); },
        info.min, info.max, s.ownPlugin && core::isParameterIndex(static_cast<int32_t>(index))};
    const TextTrips trips = textRoundTrips(which, texts, fractions, faults);
    roundTrips += trips.roundTrips;
    // A parameter that reads no text back is counted for the pass detail and adds no fault on this
    // line.
    if (!trips.readsAny) ++unread;
  }
  // Indices past the list must do no harm; an answer for them is noted.
  step("parameter info past the list");
  std::string answered;
  ParamInfo beyond;
  if (p->paramInfo(static_cast<uint32_t>(s.parameters.size()), beyond))
    answered =
        "; it answers for index " + std::to_string(s.parameters.size()) + " past its list as well";
  // Catches both missing parameters and extra ones, which the loop above can't tell from its own
  // indices.
  if (s.ownPlugin && s.parameters.size() != static_cast<size_t>(core::kParameterCount))
    faults.push_back(std::to_string(s.parameters.size()) + " parameters where the effect has " +
                     std::to_string(core::kParameterCount));
  return Outcome::of(
      faults, counted(static_cast<int64_t>(s.parameters.size()), "parameter", "parameters") +
                  " with unique IDs, sane flags, ranges and defaults; " +
                  std::to_string(roundTrips) + " texts read back to the same text" +
                  (unread > 0 ? "; " + counted(unread, "parameter reads", "parameters read") +
                                    " no text back"
                              : "") +
                  answered);
}

// One instance through a host's whole round, each call on the thread the
// interface names for it; what the plug-in asks of the host on the way must
// come on the threads the interface allows for it.
Outcome hostCallThreads(Session& s) {
  auto p = s.instance(44100, false);
  host::clap::OutputEvents received;
  InputEvents events;
  // One event for each writable parameter, all at time 0, with a value from the seeded generator,
  // so a run can be repeated. The cookie goes back to the plug-in as its parameter info gave it.
  for (const ParamInfo& info : s.writableParameters())
    events.addValue(info.id, 0, Session::valueAt(info, s.random.uniform()), info.cookie);
  step("reading the ports, the parameters and their texts");
  // The answers are dropped here and below: what counts is whether the plug-in calls the host
  // meanwhile, and on which thread.
  p->ports(true);
  p->ports(false);
  for (const ParamInfo& info : s.parameters) {
    double value = 0;
    std::string text;
    if (p->paramValue(info.id, value)) p->valueText(info.id, value, text);
  }
  step("flushing while inactive");
  // Flushed twice in this check because CLAP assigns the call to the main thread while the plug-in
  // is inactive and to the audio thread while it is active.
  p->flush(events, received);
  step("activating and processing");
  // startProcessing is only tried if activation succeeded, and a refusal of either ends the check,
  // as the rest of the round needs an active plug-in.
  if (!p->activate(48000, 1, kMaxBlock) || !p->startProcessing())
    return Outcome::fail("activation at 48000 Hz for blocks of 1 to " + std::to_string(kMaxBlock) +
                         " frames was refused");
  int64_t position = 0;
  // The result is not judged here; only the host calls made during processing matter to this
  // check.
  s.process(*p, 48000, false, 2048, 256, Signal{}, position, &events);
  step("flushing while active");
  // Empties what the first flush sent, so the second starts with a clean list.
  received.clear();
  p->flush(events, received);
  step("saving and loading the state");
  std::vector<uint8_t> bytes;
  std::string error;
  // If saving is refused there are no bytes to load, and the round simply goes on.
  if (p->saveState(bytes, error)) {
    StateStream stream(bytes);
    p->loadState(stream);
  }
  step("stopping and deactivating");
  p->deactivate();
  // Read while the instance still lives, as the host is a member of it; calls made when it is
  // destroyed are therefore not counted.
  const host::clap::Host& host = p->host;
  // Any wrong thread fails the check, whatever the number of good calls, and the first offender is
  // named as the place to start looking.
  if (host.wrongThreadCalls > 0)
    return Outcome::fail(
        std::to_string(host.wrongThreadCalls.load()) +
        " host calls on a thread the interface does not allow for them, the first " +
        host.firstWrongThreadCall.load());
  // Adds up the kinds of requests the host keeps count of; the sum is only for the pass detail,
  // where 0 gets a sentence of its own.
  const int asked = host.restartRequests + host.processRequests + host.callbackRequests +
                    host.rescans + host.clears + host.flushRequests + host.dirtyMarks +
                    host.latencyChanges;
  return Outcome::pass(asked == 0 ? "it calls no host function in a whole round"
                                  : counted(asked, "host call", "host calls") +
                                        " in a whole round, each on a thread allowed for it");
}

}  // namespace

// The rows run in this order. They are the same for every plug-in, so the session is not used
// here; a check that doesn't apply skips itself when it runs.
std::vector<Row> interfaceChecks(const Session&) {
  return {
      {"descriptor and features",
       "the factory's plug-ins have unique IDs and names, makes none for an unknown ID, and the "
       "first names what kind of plug-in it is among its features",
       descriptorAndFeatures},
      {"audio port configuration",
       "the audio ports have sane channel counts and types, at most one main port a side, in-place "
       "pairs that name each other, and processing in place gives what separate buffers give",
       portConfiguration},
      {"parameter info and text round trip",
       "parameters have unique IDs, defined flags, finite ranges with the default and the value in "
       "them, and the text of a spread of values reads back as a value whose text is the same",
       parameterTexts},
      {"host calls on their threads",
       "through an instance's whole round, the plug-in calls the host's functions only on the "
       "threads the interface allows for each",
       hostCallThreads},
  };
}

}  // namespace tarnwick::validator::clap
