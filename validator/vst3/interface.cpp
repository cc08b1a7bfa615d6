/*
 * Questions the plug-in through the raw VST3 interfaces about its factory, buses and parameters,
 * and gathers what is wrong as a list of fault texts instead of stopping at the first. Most
 * structures and text buffers are filled with a marker byte before the plug-in writes to them, so
 * that what it left out can be told from what it wrote. Indices past the end are asked for too; an
 * answer there is noted and is not a fault in itself. The bus check goes further: it requests
 * arrangements and, where the result is consistent, sets up, starts and processes.
 */
#include <cmath>
#include <cstring>
#include <iterator>
#include <set>

#include "core/identity.h"
#include "core/parameter_table.h"
#include "validator/parameter_texts.h"
#include "validator/supervisor.h"
#include "validator/vst3/checks.h"
#include "vst3/v3_additions.h"

namespace tarnwick::validator::vst3 {
namespace {

using host::vst3::classIdText;
using host::vst3::fieldText;
using host::vst3::resultText;

// What the interface fills is first set to this, so that a field the plug-in
// leaves unterminated shows.
constexpr int kUnwrittenByte = 0x5A;
// What the interface's texts of 128 count.
constexpr char kUtf16Units[] = "characters";

// The parameter's info as the plug-in wrote it: faults for texts it left
// unterminated.
void expectTerminatedInfo(Vst3Instance& p, int32_t index, const std::string& which,
                          std::vector<std::string>& faults) {
  if (!p.controller) return;
  v3_param_info raw;
  std::memset(&raw, kUnwrittenByte, sizeof raw);
  // A refusal adds no fault and leaves the buffer as filled, so there is nothing in it to judge.
  if (v3_cpp_obj(p.controller)->get_parameter_info(p.controller, index, &raw) != V3_OK) return;
  const struct {
    const int16_t* text;
    const char* what;
  } fields[] = {{raw.title, "title"}, {raw.short_title, "short title"}, {raw.units, "units"}};
  // The three texts have the same array type, so the title's length serves for all of them.
  for (const auto& f : fields)
    if (std::string problem = unterminated(f.text, std::size(raw.title), kUtf16Units);
        !problem.empty())
      faults.push_back(which + " " + f.what + ": " + problem);
}

// The controller's text for a value, as valueText gives it, and a fault if
// the plug-in left it unterminated (noted once, in unterminatedNoted).
bool shownText(Vst3Instance& p, v3_param_id id, double value, std::string& text,
               const std::string& which, bool& unterminatedNoted,
               std::vector<std::string>& faults) {
  if (!p.controller) return false;
  v3_str_128 buffer;
  std::memset(buffer, kUnwrittenByte, sizeof buffer);
  if (v3_cpp_obj(p.controller)->get_parameter_string_for_value(p.controller, id, value, buffer) !=
      V3_OK)
    return false;
  // The flag belongs to the caller and covers one parameter, so a plug-in that forgets the
  // terminator at every value gives one fault and not one for each value tried.
  if (std::string problem = unterminated(buffer, std::size(buffer), kUtf16Units);
      !problem.empty() && !unterminatedNoted) {
    faults.push_back(which + " text at " + number(value) + ": " + problem);
    unterminatedNoted = true;
  }
  // The conversion is given the buffer's size, so the text is still returned when its terminator
  // is missing.
  text = host::vst3::fromUtf16(buffer, std::size(buffer));
  return true;
}

// N is deduced from the field, so callers must pass the array itself; a pointer would not match.
// The terminator may be the last of the N bytes, but it has to be among them.
template <size_t N>
void expectTerminated(const char (&field)[N], const std::string& what,
                      std::vector<std::string>& faults) {
  if (std::memchr(field, 0, N) == nullptr)
    faults.push_back(what + " is not terminated within its " + std::to_string(N) + " bytes");
}

// For plain C structures only, since it writes over every byte. Numbers get the marker too: a
// 32-bit field the plug-in skips reads 0x5A5A5A5A, or 1515870810, which fails a test such as the
// one on cardinality.
template <typename Info>
Info unwritten() {
  Info info;
  std::memset(&info, kUnwrittenByte, sizeof info);
  return info;
}

// A note on the indices past the end that the plug-in answered as if they
// were there: harmless, but not what a host expects.
std::string answeredOutside(const char* what, const std::vector<int32_t>& indices) {
  // Returns nothing for an empty list, so the caller can append the result to its report
  // unconditionally. For classes at 3 and 4 it gives "; it answers for class indices 3, 4 past its
  // list as well".
  if (indices.empty()) return {};
  std::string list;
  for (int32_t i : indices) list += (list.empty() ? "" : ", ") + std::to_string(i);
  return std::string("; it answers for ") + what + " indices " + list + " past its list as well";
}

Outcome factoryInfo(Session& s) {
  v3_plugin_factory** factory = s.module->factory();
  std::vector<std::string> faults;
  auto info = unwritten<v3_factory_info>();
  step("factory info");
  const v3_result answer = v3_cpp_obj(factory)->get_factory_info(factory, &info);
  if (answer != V3_OK) {
    faults.push_back("get_factory_info answered " + resultText(answer));
  } else {
    expectTerminated(info.vendor, "the factory's vendor", faults);
    expectTerminated(info.url, "the factory's address", faults);
    expectTerminated(info.email, "the factory's e-mail address", faults);
  }
  v3_plugin_factory_2** factory2 = nullptr;
  // The second form is optional. The pointer is cleared on failure because the plug-in may have
  // written to it all the same, and the code below takes a non-null pointer to mean that the
  // interface is there.
  if (v3_cpp_obj_query_interface(factory, v3_plugin_factory_2_iid, &factory2) != V3_OK)
    factory2 = nullptr;
  const int32_t count = v3_cpp_obj(factory)->num_classes(factory);
  if (count < 1 || count > 1024)
    faults.push_back("the factory says it has " + std::to_string(count) + " classes");
  std::set<std::string> ids;
  int effects = 0;
  // The cap repeats the limit above, because an absurd count is recorded as a fault but does not
  // end the check.
  for (int32_t i = 0; i < count && i < 1024; ++i) {
    const std::string which = "class " + std::to_string(i);
    step(which + " info");
    auto c = unwritten<v3_class_info>();
    const v3_result got = v3_cpp_obj(factory)->get_class_info(factory, i, &c);
    // Without the first form there is nothing to compare the second with, so the rest of this
    // class is skipped.
    if (got != V3_OK) {
      faults.push_back("get_class_info of " + which + " answered " + resultText(got));
      continue;
    }
    expectTerminated(c.category, which + "'s category", faults);
    expectTerminated(c.name, which + "'s name", faults);
    const std::string category = fieldText(c.category, sizeof c.category);
    const std::string id = classIdText(c.class_id);
    // The set refuses an ID it already holds, so each repeat is reported at the later class.
    if (!ids.insert(id).second)
      faults.push_back(which + " has the ID " + id + " of an earlier class");
    if (category == V3_CATEGORY_AUDIO_EFFECT) ++effects;
    if (c.cardinality != V3_MANY_INSTANCES)
      faults.push_back(which + " has cardinality " + std::to_string(c.cardinality) +
                       ", not many instances (" + std::to_string(V3_MANY_INSTANCES) + ")");
    if (!factory2) continue;
    step(which + " info, second form");
    auto c2 = unwritten<v3_class_info_2>();
    const v3_result got2 = v3_cpp_obj(factory2)->get_class_info_2(factory2, i, &c2);
    if (got2 != V3_OK) {
      faults.push_back("get_class_info_2 of " + which + " answered " + resultText(got2));
      continue;
    }
    expectTerminated(c2.category, which + "'s category (second form)", faults);
    expectTerminated(c2.name, which + "'s name (second form)", faults);
    expectTerminated(c2.sub_categories, which + "'s subcategories", faults);
    expectTerminated(c2.vendor, which + "'s vendor", faults);
    expectTerminated(c2.version, which + "'s version", faults);
    expectTerminated(c2.sdk_version, which + "'s interface version", faults);
    // Only the fields both forms share are compared. The texts are compared as read, since bytes
    // behind a terminator may differ without meaning anything.
    if (std::memcmp(c2.class_id, c.class_id, sizeof c.class_id) != 0 ||
        fieldText(c2.category, sizeof c2.category) != category ||
        fieldText(c2.name, sizeof c2.name) != fieldText(c.name, sizeof c.name))
      faults.push_back(which + "'s ID, category or name differs between the two forms");
  }
  // Indices beyond the list must do no harm; an answer for them is noted.
  std::vector<int32_t> answered;
  // With 3 classes, valid indices are 0 to 2 and this asks for -1, 3 and 4. An answer is noted,
  // but a name left unterminated in it is still a fault.
  for (int32_t outside : {-1, count, count + 1}) {
    step("class info at index " + std::to_string(outside));
    auto c = unwritten<v3_class_info>();
    if (v3_cpp_obj(factory)->get_class_info(factory, outside, &c) != V3_OK) continue;
    answered.push_back(outside);
    expectTerminated(c.name, "the name it gives for class index " + std::to_string(outside),
                     faults);
  }
  // Gives back the reference that query_interface took, after the last call through it. From here
  // on the pointer is only tested for null, to word the report.
  if (factory2) v3_cpp_obj_unref(factory2);
  if (effects == 0) faults.push_back("no class is an \"" V3_CATEGORY_AUDIO_EFFECT "\"");
  if (s.ownPlugin) {
    const std::string vendor = fieldText(info.vendor, sizeof info.vendor);
    // The vendor counts only if the factory answered; otherwise the field still holds the marker
    // bytes.
    if (answer == V3_OK && vendor != core::kVendorName)
      faults.push_back("the factory's vendor is \"" + vendor + "\" where the effect's is \"" +
                       core::kVendorName + "\"");
  }
  return Outcome::of(
      faults, counted(count, "class", "classes") + ", " +
                  counted(effects, "audio effect", "audio effects") +
                  (factory2 ? ", both forms of class info" : ", first form of class info only") +
                  answeredOutside("class", answered));
}

// The main buses' arrangement, which must agree with what their info says.
std::string arrangementProblem(Vst3Instance& p) {
  for (int32_t direction : {V3_INPUT, V3_OUTPUT}) {
    const int32_t count = v3_cpp_obj(p.component)->get_bus_count(p.component, V3_AUDIO, direction);
    // A direction without a bus has no main arrangement to compare, as with an instrument that
    // takes no audio in.
    if (count < 1) continue;
    v3_speaker_arrangement arrangement = 0;
    const char* which = direction == V3_INPUT ? "input" : "output";
    if (v3_cpp_obj(p.processor)->get_bus_arrangement(p.processor, direction, 0, &arrangement) !=
        V3_OK)
      return std::string("gives no arrangement of its main ") + which;
    int speakers = 0;
    // An arrangement has one bit for each speaker, and each turn clears the lowest one set. Binary
    // 1011 becomes 1010, then 1000, then 0: three turns, three speakers.
    for (uint64_t a = arrangement; a; a &= a - 1) ++speakers;
    const int32_t channels = p.mainBusChannels(direction);
    if (speakers != channels)
      return std::string("its main ") + which + "'s arrangement has " + std::to_string(speakers) +
             " speakers where its bus has " + std::to_string(channels) + " channels";
  }
  return {};
}

Outcome busArrangements(Session& s) {
  auto p = s.instance(44100, false, false);
  std::vector<std::string> faults, beyond;
  for (int32_t media : {V3_AUDIO, V3_EVENT})
    for (int32_t direction : {V3_INPUT, V3_OUTPUT}) {
      const int32_t count = v3_cpp_obj(p->component)->get_bus_count(p->component, media, direction);
      const std::string kind = std::string(media == V3_AUDIO ? "audio " : "event ") +
                               (direction == V3_INPUT ? "input" : "output");
      // Checked before the count is used as a loop bound; a kind with an implausible count is not
      // walked at all.
      if (count < 0 || count > 64) {
        faults.push_back("it says it has " + std::to_string(count) + " " + kind + " buses");
        continue;
      }
      for (int32_t i = 0; i < count; ++i) {
        step(kind + " bus " + std::to_string(i) + " info");
        v3_bus_info info;
        std::memset(&info, kUnwrittenByte, sizeof info);
        if (v3_cpp_obj(p->component)->get_bus_info(p->component, media, direction, i, &info) !=
            V3_OK) {
          faults.push_back("gives no info on " + kind + " bus " + std::to_string(i));
          continue;
        }
        if (std::string problem =
                unterminated(info.bus_name, std::size(info.bus_name), kUtf16Units);
            !problem.empty())
          faults.push_back(kind + " bus " + std::to_string(i) + " name: " + problem);
        // The info must repeat the media type and direction it was asked for. A field left at the
        // marker value fails here as well.
        if (info.media_type != media || info.direction != direction || info.channel_count < 0)
          faults.push_back(kind + " bus " + std::to_string(i) + "'s info says media " +
                           std::to_string(info.media_type) + ", direction " +
                           std::to_string(info.direction) + ", " +
                           std::to_string(info.channel_count) + " channels");
      }
      step(kind + " bus info past the last");
      v3_bus_info info;
      // Buses run from 0 to count - 1, so the count itself is the first index past the end.
      if (v3_cpp_obj(p->component)->get_bus_info(p->component, media, direction, count, &info) ==
          V3_OK)
        beyond.push_back(kind + " " + std::to_string(count));
    }
  // An implausible count has left a fault by now, so returning here keeps it from sizing the
  // vectors below, where a negative one would turn into a huge size_t.
  if (!faults.empty()) return Outcome::of(faults, {});

  // Stereo, then requests no host should make: each taken or refused, and
  // what it leaves must be an arrangement the plug-in processes with.
  struct Request {
    const char* what;
    v3_speaker_arrangement arrangement;
  };
  const Request requests[] = {
      {"stereo", V3_SPEAKER_ARR_STEREO},
      {"no channels", 0},
      {"eight channels", V3_SPEAKER_L | V3_SPEAKER_R | V3_SPEAKER_C | V3_SPEAKER_LFE |
                             V3_SPEAKER_LS | V3_SPEAKER_RS | V3_SPEAKER_SL | V3_SPEAKER_SR},
      {"mono", V3_SPEAKER_C},
  };
  const int32_t inputs = v3_cpp_obj(p->component)->get_bus_count(p->component, V3_AUDIO, V3_INPUT);
  const int32_t outputs =
      v3_cpp_obj(p->component)->get_bus_count(p->component, V3_AUDIO, V3_OUTPUT);
  std::string answers;
  int64_t position = 0;
  for (const Request& r : requests) {
    step(std::string("asking for ") + r.what);
    // Every bus of a direction is asked for the same arrangement: with two input buses, the mono
    // request holds the centre speaker twice. No buses gives an empty vector and a count of 0.
    std::vector<v3_speaker_arrangement> in(static_cast<size_t>(inputs), r.arrangement);
    std::vector<v3_speaker_arrangement> out(static_cast<size_t>(outputs), r.arrangement);
    const v3_result answer =
        v3_cpp_obj(p->processor)
            ->set_bus_arrangements(p->processor, in.data(), inputs, out.data(), outputs);
    answers += std::string(answers.empty() ? "" : ", ") + r.what + " " +
               (answer == V3_OK ? "taken" : "refused");
    // Looked at after a refusal too, since the plug-in must then still have an arrangement that
    // agrees with its buses.
    std::string problem = arrangementProblem(*p);
    // Only a request that was taken has to be found again in what the plug-in reports; after a
    // refusal it may keep what it had.
    if (answer == V3_OK && problem.empty()) {
      v3_speaker_arrangement now = 0;
      v3_cpp_obj(p->processor)->get_bus_arrangement(p->processor, V3_OUTPUT, 0, &now);
      if (now != r.arrangement) problem = "it takes the request but keeps another arrangement";
    }
    if (!problem.empty()) {
      faults.push_back(std::string("asked for ") + r.what + " (" +
                       (answer == V3_OK ? "taken" : "refused") + "): " + problem);
      // Nothing has been started in this round yet, so the next request can follow without a stop.
      continue;
    }
    step(std::string("processing after asking for ") + r.what);
    if (p->setup(44100, V3_SAMPLE_32, kMaxBlock) != V3_OK || p->start() != V3_OK) {
      faults.push_back(std::string("after asking for ") + r.what + ", it will not set up or start");
      continue;
    }
    CallRecord record;
    // 2048 frames in blocks of 512, so four calls. The position is shared by all requests, and the
    // signal runs on from one to the next.
    Outcome clean = s.verdict(
        s.process(*p, 44100, false, 2048, 512, Signal{}, position, nullptr, nullptr, &record),
        record, {});
    if (clean.kind == Outcome::Fail)
      faults.push_back(std::string("processing after asking for ") + r.what + ": " + clean.text);
    // VST3 allows arrangements to be changed only while the component is inactive, so the next
    // request needs this stop.
    p->stop();
  }
  std::string note;
  for (const std::string& b : beyond)
    note += (note.empty() ? "; it gives info on buses past its count: " : ", ") + b;
  return Outcome::of(faults, answers + "; each leaves an arrangement it processes with" + note);
}

// The flags known here; any bit outside this mask in a parameter's info is reported as undefined.
constexpr int32_t kKnownParameterFlags =
    V3_PARAM_CAN_AUTOMATE | V3_PARAM_READ_ONLY | V3_PARAM_WRAP_AROUND | V3_PARAM_IS_LIST |
    V3_PARAM_IS_HIDDEN | V3_PARAM_PROGRAM_CHANGE | V3_PARAM_IS_BYPASS;

Outcome parameterTexts(Session& s) {
  if (s.parameters.empty()) return Outcome::skip("the plug-in has no parameters");
  auto p = s.instance(44100, false, false);
  std::vector<std::string> faults;
  std::set<v3_param_id> ids;
  const std::vector<double> fractions = fractionSpread(s.random);
  int roundTrips = 0, unread = 0;
  // Stops once eight faults have gathered, so that a plug-in wrong in the same way everywhere does
  // not fill the report. The test comes between parameters, so the last one may take the list past
  // eight.
  for (size_t index = 0; index < s.parameters.size() && faults.size() < 8; ++index) {
    const ParameterInfo& info = s.parameters[index];
    const std::string which =
        "parameter " + std::to_string(index) + " (ID " + std::to_string(info.id) + ")";
    if (!ids.insert(info.id).second) faults.push_back(which + " has the ID of an earlier one");
    if (info.flags & ~kKnownParameterFlags)
      faults.push_back(which + " has flags " + std::to_string(info.flags) +
                       " the interface does not define");
    if ((info.flags & V3_PARAM_CAN_AUTOMATE) && (info.flags & V3_PARAM_READ_ONLY))
      faults.push_back(which + " is both automatable and read-only");
    // Negated so that a NaN default, which fails both comparisons, is caught too.
    if (!(info.defaultValue >= 0.0 && info.defaultValue <= 1.0))
      faults.push_back(which + " has the default " + number(info.defaultValue) +
                       ", outside 0 to 1");
    // Zero is valid and means a continuous parameter; a negative count means nothing.
    if (info.stepCount < 0)
      faults.push_back(which + " has " + std::to_string(info.stepCount) + " steps");
    expectTerminatedInfo(*p, static_cast<int32_t>(index), which, faults);
    bool unterminatedNoted = false;
    // The first lambda turns a value into text and adds its own faults for unterminated ones, so
    // they land in the same list as those textRoundTrips finds. The second reads text back, and
    // the range 0 to 1 is that of VST3's normalized values.
    const ParameterTexts texts{
        [&](double v, std::string& text) {
          return shownText(*p, info.id, v, text, which, unterminatedNoted, faults);
        },
        [&](const std::string& text, double& v) { return p->textValue(info.id, text, v); }, 0.0,
        1.0, s.ownPlugin && core::isParameterIndex(static_cast<int32_t>(index))};
    const TextTrips trips = textRoundTrips(which, texts, fractions, faults);
    roundTrips += trips.roundTrips;
    // A parameter whose texts cannot be read back at all is counted for the report, and that count
    // is not a fault.
    if (!trips.readsAny) ++unread;
  }
  // Indices beyond the list must do no harm; an answer for them is noted.
  std::vector<int32_t> answered;
  // With 10 parameters the valid indices are 0 to 9, and this asks for -1 and 10.
  for (int32_t outside : {-1, static_cast<int32_t>(s.parameters.size())}) {
    step("parameter info at index " + std::to_string(outside));
    v3_param_info raw;
    if (p->controller &&
        v3_cpp_obj(p->controller)->get_parameter_info(p->controller, outside, &raw) == V3_OK)
      answered.push_back(outside);
  }
  // The own plug-in's parameter count is known, so here a missing or extra one is a fault.
  if (s.ownPlugin && s.parameters.size() != static_cast<size_t>(core::kParameterCount))
    faults.push_back(std::to_string(s.parameters.size()) + " parameters where the effect has " +
                     std::to_string(core::kParameterCount));
  return Outcome::of(
      faults, counted(static_cast<int64_t>(s.parameters.size()), "parameter", "parameters") +
                  " with unique IDs, "
                  "sane flags and defaults; " +
                  std::to_string(roundTrips) + " texts read back to the same text" +
                  (unread > 0 ? "; " + counted(unread, "parameter reads", "parameters read") +
                                    " no text back"
                              : "") +
                  answeredOutside("parameter", answered));
}

}  // namespace

std::vector<Row> interfaceChecks(const Session&) {
  return {
      {"factory and class info",
       "the factory describes itself and every class with terminated texts, unique IDs and many "
       "instances each, in both forms where it offers the second, and lists an audio effect",
       factoryInfo},
      {"bus arrangement negotiation",
       "the buses' counts and info are sane; stereo, no channels, eight channels and mono are each "
       "taken or refused, leaving an arrangement the buses agree with and processing works in",
       busArrangements},
      {"parameter info and text round trip",
       "parameters have unique IDs, defined flags and defaults in 0 to 1, and the text of a spread "
       "of values reads back as a value whose text is the same",
       parameterTexts},
  };
}

}  // namespace tarnwick::validator::vst3
