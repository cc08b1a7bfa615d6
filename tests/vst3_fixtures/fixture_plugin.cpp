// A tiny VST3 plug-in written straight on the interface: a stereo gain whose
// one object is component, audio processor and edit controller at once (the
// single-object form hosts must handle beside the usual separate controller).
// Built in variants (see CMakeLists.txt), each its own bundle: FIXTURE_SOUND
// (or no variant named) does everything by the book, and each other variant
// has exactly one fault, marked FAULT where it lives, and otherwise behaves as
// the sound one.
//
//   FIXTURE_NAME              the class name, also the bundle's
//   FIXTURE_CLASS             a number that makes each variant's class ID its own
//   FIXTURE_SHORT_RESTORE     restore reads once, takes the whole buffer as the
//                             state whatever arrived, and reports success
//   FIXTURE_IGNORES_OFFSETS   applies each queue's last point at the block's start
//   FIXTURE_ALLOCATES         allocates (and frees) in every process call
//   FIXTURE_NON_FINITE        after 1000 frames, starts each block with a NaN on
//                             the left and an infinity on the right
//   FIXTURE_NO_EFFECT_CLASS   the factory lists the class as a controller class only
//   FIXTURE_FAILS_INITIALISE  initialize answers V3_FALSE
//   FIXTURE_NO_FACTORY        the module exports its entry and exit, no factory
//   FIXTURE_UNTERMINATED_TEXTS its parameter's title, its buses' names and its
//                             value texts fill their 128 characters, unterminated
//   FIXTURE_HUGE              announces 2^31 - 1 parameters and gives the info
//                             of every one (the gain first, then "p1", "p2"...)
//   FIXTURE_HUGE_BUSES        its main buses claim 2^31 - 1 channels each
//   FIXTURE_HUGE_STATE        get_state claims to write 2^31 - 1 bytes from its
//                             8-byte buffer
//   FIXTURE_PROCESS_FAILS     processes every block, then answers V3_FALSE
//   FIXTURE_WANTS_OUTPUT_CHANGES  says on standard error in every process call
//                             that comes without the output parameter changes,
//                             as plug-ins built with assertions do (a host is to
//                             give them in every call)
//   FIXTURE_INFINITE_TAIL     no fault: get_tail_samples answers that its tail
//                             never ends (the others answer none)
//
// The parameter, ID 0, "Gain": the normalised value is the linear gain, 0 to
// 1, default 1 (unity), shown as "%.4f" (locale-free) and read back from a
// decimal number in that range (up to 15 digits, at most one point). Changes
// in a process call land at their frames. The state is the gain as the 8
// bytes of a double (little-endian on every platform built); the controller
// keeps its own copy of the value, from the host's edits and
// set_component_state.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "tests/support/gain_text.h"
#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"
#include "vst3/interface_object.h"
#include "vst3/stereo_buses.h"
#include "vst3/stream_bytes.h"
#include "vst3/v3_additions.h"

#ifndef FIXTURE_NAME
#define FIXTURE_NAME "FixtureSound"
#endif
#ifndef FIXTURE_CLASS
#define FIXTURE_CLASS 0
#endif

#if defined(_WIN32)
#define FIXTURE_EXPORT __declspec(dllexport)
#else
#define FIXTURE_EXPORT __attribute__((visibility("default")))
#endif
// Linux hides what the version script does not list; Windows exports what is
// marked, so that variant leaves the factory unmarked.
#if FIXTURE_NO_FACTORY && defined(_WIN32)
#define FACTORY_EXPORT
#else
#define FACTORY_EXPORT FIXTURE_EXPORT
#endif

namespace {

using tarnwick::tests::formatGainText;
using tarnwick::tests::kGainTextSize;
using tarnwick::tests::parseGainText;
using tarnwick::vst3::acceptStereoArrangements;
using tarnwick::vst3::activateStereoBus;
using tarnwick::vst3::canProcessEitherSampleSize;
using tarnwick::vst3::copyText;

#if FIXTURE_UNTERMINATED_TEXTS
// Every one of a text's 128 characters written, none of them its end.
void fillUnterminated(int16_t* text) {
  for (int i = 0; i < 128; ++i) text[i] = 'G';
}
#endif
using tarnwick::vst3::describeStereoBus;
using tarnwick::vst3::Forward;
using tarnwick::vst3::InterfaceSlot;
using tarnwick::vst3::isInterface;
using tarnwick::vst3::kStereoChannels;
using tarnwick::vst3::makeInstance;
using tarnwick::vst3::offerInterface;
using tarnwick::vst3::readBytes;
using tarnwick::vst3::ReferenceCounted;
using tarnwick::vst3::stereoArrangement;
using tarnwick::vst3::stereoBusCount;
using tarnwick::vst3::stereoChannels;
using tarnwick::vst3::writeBytes;

constexpr char kVendor[] = "Tarnwick test fixtures";
constexpr char kVersion[] = "1.0.0";
const v3_tuid kClassId = V3_ID(0x7E57F1C5, 0x3A0B4C11, 0x9D2E0000, 0x5A5A0000 + FIXTURE_CLASS);

constexpr v3_param_id kGainId = 0;
#if FIXTURE_HUGE
constexpr int32_t kParameterCount = 0x7FFFFFFF;  // FAULT: far more than anyone can list
#else
constexpr int32_t kParameterCount = 1;
#endif
constexpr double kUnity = 1.0;
constexpr size_t kTextUnits = sizeof(v3_str_128) / sizeof(int16_t);
constexpr int32_t kStateSize = sizeof(double);
static_assert(std::atomic<double>::is_always_lock_free, "processing takes no lock");

// The gain a normalised value from a host names: held to 0 to 1; not a
// number names none.
bool gainOf(double normalised, double& gain) {
  if (std::isnan(normalised)) return false;
  gain = normalised < 0.0 ? 0.0 : normalised > 1.0 ? 1.0 : normalised;
  return true;
}

void display(double gain, int16_t* text) {
  char ascii[kGainTextSize];
  formatGainText(gain, ascii);
  copyText(ascii, text, kTextUnits);
#if FIXTURE_UNTERMINATED_TEXTS
  fillUnterminated(text);
#endif
}

bool parse(const int16_t* text, double& gain) { return parseGainText(text, kTextUnits, gain); }

bool readGain(v3_bstream** stream, double& gain) {
  unsigned char bytes[kStateSize] = {};
#if FIXTURE_SHORT_RESTORE
  // FAULT: one read, however much arrived; the bytes that did not are what
  // the buffer held (zeros), or whatever the host's stream left there.
  int32_t done = 0;
  v3_cpp_obj(stream)->read(stream, bytes, kStateSize, &done);
  std::memcpy(&gain, bytes, sizeof gain);
  return true;
#else
  const bool read = readBytes(stream, bytes, kStateSize);
  double value;
  std::memcpy(&value, bytes, sizeof value);
  if (!read || !(value >= 0.0 && value <= 1.0)) return false;
  gain = value;
  return true;
#endif
}

bool writeGain(v3_bstream** stream, double gain) {
  unsigned char bytes[kStateSize];
  std::memcpy(bytes, &gain, sizeof bytes);
#if FIXTURE_HUGE_STATE
  int32_t written = 0;  // FAULT: a size far beyond the buffer
  return v3_cpp_obj(stream)->write(stream, bytes, 0x7FFFFFFF, &written) == V3_OK;
#endif
  return writeBytes(stream, bytes, kStateSize);
}

// The gain's queue of a process call: the first one for the parameter, its
// points read in order.
class GainQueue {
 public:
  explicit GainQueue(v3_param_changes** changes) {
    if (!changes) return;
    const int32_t count = v3_cpp_obj(changes)->get_param_count(changes);
    for (int32_t i = 0; i < count && !points_; ++i) {
      v3_param_value_queue** queue = v3_cpp_obj(changes)->get_param_data(changes, i);
      if (queue && v3_cpp_obj(queue)->get_param_id(queue) == kGainId) points_ = queue;
    }
    if (points_) count_ = v3_cpp_obj(points_)->get_point_count(points_);
  }

  // The next point the host gives, in order; false when none is left.
  bool next(int32_t& offset, double& gain) {
    while (next_ < count_) {
      double normalised = 0.0;
      if (v3_cpp_obj(points_)->get_point(points_, next_++, &offset, &normalised) == V3_OK &&
          gainOf(normalised, gain)) {
        return true;
      }
    }
    return false;
  }

 private:
  v3_param_value_queue** points_ = nullptr;
  int32_t count_ = 0;
  int32_t next_ = 0;
};

class Fixture : public ReferenceCounted<Fixture> {
 public:
  Fixture();
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  v3_result queryInterface(const uint8_t* iid, void** result);

  // plug-in base, shared by the component and the controller
  v3_result initialize(v3_funknown** context);
  v3_result terminate();

  // component
  v3_result getControllerClassId(uint8_t*) { return V3_NOT_IMPLEMENTED; }
  v3_result setIoMode(int32_t) { return V3_NOT_IMPLEMENTED; }
  int32_t getBusCount(int32_t mediaType, int32_t direction);
  v3_result getBusInfo(int32_t mediaType, int32_t direction, int32_t index, v3_bus_info* info);
  v3_result getRoutingInfo(v3_routing_info*, v3_routing_info*) { return V3_NOT_IMPLEMENTED; }
  v3_result activateBus(int32_t mediaType, int32_t direction, int32_t index, v3_bool);
  v3_result setActive(v3_bool) { return V3_OK; }
  v3_result setState(v3_bstream** stream);
  v3_result getState(v3_bstream** stream);

  // audio processor
  v3_result setBusArrangements(v3_speaker_arrangement* inputs, int32_t inputCount,
                               v3_speaker_arrangement* outputs, int32_t outputCount);
  v3_result getBusArrangement(int32_t direction, int32_t index,
                              v3_speaker_arrangement* arrangement);
  v3_result canProcessSampleSize(int32_t size);
  uint32_t getLatencySamples() { return 0; }
  v3_result setupProcessing(v3_process_setup* setup);
  v3_result setProcessing(v3_bool) { return V3_OK; }
  v3_result process(v3_process_data* data);
#if FIXTURE_INFINITE_TAIL
  uint32_t getTailSamples() { return V3_INFINITE_TAIL; }
#else
  uint32_t getTailSamples() { return V3_NO_TAIL; }
#endif

  // edit controller
  v3_result setComponentState(v3_bstream** stream);
  v3_result setControllerState(v3_bstream**) { return V3_OK; }  // it has none of its own
  v3_result getControllerState(v3_bstream**) { return V3_OK; }
  int32_t getParameterCount() { return kParameterCount; }
  v3_result getParameterInfo(int32_t index, v3_param_info* info);
  v3_result getParameterStringForValue(v3_param_id id, double normalised, int16_t* text);
  v3_result getParameterValueForString(v3_param_id id, int16_t* text, double* normalised);
  double normalisedParameterToPlain(v3_param_id, double normalised) { return normalised; }
  double plainParameterToNormalised(v3_param_id, double plain) { return plain; }
  double getParameterNormalised(v3_param_id id);
  v3_result setParameterNormalised(v3_param_id id, double normalised);
  v3_result setComponentHandler(v3_component_handler** handler);
  v3_plugin_view** createView(const char*) { return nullptr; }

 private:
  friend class ReferenceCounted<Fixture>;
  ~Fixture() { setComponentHandler(nullptr); }

  template <typename Sample>
  v3_result processBlock(v3_process_data& data, GainQueue& queue);
  template <typename Sample>
  void applyGain(Sample* const* in, Sample* const* out, int32_t begin, int32_t end, double gain);

  InterfaceSlot<Fixture> componentSlot_;
  InterfaceSlot<Fixture> processorSlot_;
  InterfaceSlot<Fixture> controllerSlot_;

  // What processing uses and the state holds; the controller's own view of
  // the value follows the host's edits and set_component_state.
  std::atomic<double> gain_{kUnity};
  double controllerGain_ = kUnity;
  v3_component_handler** handler_ = nullptr;
  int64_t framesProcessed_ = 0;
};

template <auto Member>
constexpr auto call = &Forward<Fixture, Member>::call;

#define FIXTURE_UNKNOWN \
  { call<&Fixture::queryInterface>, call<&Fixture::ref>, call<&Fixture::unref> }
#define FIXTURE_BASE \
  { call<&Fixture::initialize>, call<&Fixture::terminate> }

const v3_component_cpp kComponentTable = {
    FIXTURE_UNKNOWN,
    FIXTURE_BASE,
    {call<&Fixture::getControllerClassId>, call<&Fixture::setIoMode>, call<&Fixture::getBusCount>,
     call<&Fixture::getBusInfo>, call<&Fixture::getRoutingInfo>, call<&Fixture::activateBus>,
     call<&Fixture::setActive>, call<&Fixture::setState>, call<&Fixture::getState>},
};

const v3_audio_processor_cpp kProcessorTable = {
    FIXTURE_UNKNOWN,
    {call<&Fixture::setBusArrangements>, call<&Fixture::getBusArrangement>,
     call<&Fixture::canProcessSampleSize>, call<&Fixture::getLatencySamples>,
     call<&Fixture::setupProcessing>, call<&Fixture::setProcessing>, call<&Fixture::process>,
     call<&Fixture::getTailSamples>},
};

const v3_edit_controller_cpp kControllerTable = {
    FIXTURE_UNKNOWN,
    FIXTURE_BASE,
    {call<&Fixture::setComponentState>, call<&Fixture::setControllerState>,
     call<&Fixture::getControllerState>, call<&Fixture::getParameterCount>,
     call<&Fixture::getParameterInfo>, call<&Fixture::getParameterStringForValue>,
     call<&Fixture::getParameterValueForString>, call<&Fixture::normalisedParameterToPlain>,
     call<&Fixture::plainParameterToNormalised>, call<&Fixture::getParameterNormalised>,
     call<&Fixture::setParameterNormalised>, call<&Fixture::setComponentHandler>,
     call<&Fixture::createView>},
};

Fixture::Fixture()
    : componentSlot_{&kComponentTable, this},
      processorSlot_{&kProcessorTable, this},
      controllerSlot_{&kControllerTable, this} {}

v3_result Fixture::queryInterface(const uint8_t* iid, void** result) {
  void* slot = nullptr;
  if (isInterface(iid, v3_funknown_iid) || isInterface(iid, v3_plugin_base_iid) ||
      isInterface(iid, v3_component_iid)) {
    slot = &componentSlot_;
  } else if (isInterface(iid, v3_audio_processor_iid)) {
    slot = &processorSlot_;
  } else if (isInterface(iid, v3_edit_controller_iid)) {
    slot = &controllerSlot_;
  }
  return offerInterface(*this, slot, result);
}

// The host context is not needed: the object sends no messages.
v3_result Fixture::initialize(v3_funknown**) {
#if FIXTURE_FAILS_INITIALISE
  return V3_FALSE;  // FAULT: refuses to start, though nothing stands in its way
#else
  return V3_OK;
#endif
}

v3_result Fixture::terminate() {
  setComponentHandler(nullptr);
  return V3_OK;
}

int32_t Fixture::getBusCount(int32_t mediaType, int32_t direction) {
  return stereoBusCount(mediaType, direction);
}

v3_result Fixture::getBusInfo(int32_t mediaType, int32_t direction, int32_t index,
                              v3_bus_info* info) {
  const v3_result described = describeStereoBus(mediaType, direction, index, info);
#if FIXTURE_UNTERMINATED_TEXTS
  if (described == V3_OK) fillUnterminated(info->bus_name);
#endif
#if FIXTURE_HUGE_BUSES
  if (described == V3_OK) info->channel_count = 0x7FFFFFFF;  // FAULT: more channels than memory
#endif
  return described;
}

v3_result Fixture::activateBus(int32_t mediaType, int32_t direction, int32_t index, v3_bool) {
  return activateStereoBus(mediaType, direction, index);
}

// A stream that ends, fails or holds no gain leaves the state as it was.
v3_result Fixture::setState(v3_bstream** stream) {
  double gain = 0.0;
  if (!stream || !readGain(stream, gain)) return V3_FALSE;
  gain_.store(gain, std::memory_order_relaxed);
  return V3_OK;
}

v3_result Fixture::getState(v3_bstream** stream) {
  if (!stream) return V3_INVALID_ARG;
  return writeGain(stream, gain_.load(std::memory_order_relaxed)) ? V3_OK : V3_FALSE;
}

v3_result Fixture::setComponentState(v3_bstream** stream) {
  double gain = 0.0;
  if (!stream || !readGain(stream, gain)) return V3_FALSE;
  controllerGain_ = gain;
  return V3_OK;
}

v3_result Fixture::setBusArrangements(v3_speaker_arrangement* inputs, int32_t inputCount,
                                      v3_speaker_arrangement* outputs, int32_t outputCount) {
  return acceptStereoArrangements(inputs, inputCount, outputs, outputCount);
}

v3_result Fixture::getBusArrangement(int32_t direction, int32_t index,
                                     v3_speaker_arrangement* arrangement) {
  return stereoArrangement(direction, index, arrangement);
}

v3_result Fixture::canProcessSampleSize(int32_t size) { return canProcessEitherSampleSize(size); }

v3_result Fixture::setupProcessing(v3_process_setup* setup) {
  if (!setup || canProcessSampleSize(setup->symbolic_sample_size) != V3_OK ||
      !(setup->sample_rate > 0.0 && std::isfinite(setup->sample_rate))) {
    return V3_INVALID_ARG;
  }
  return V3_OK;
}

// Hard real-time: no lock, no system call and (but in the variant that
// allocates) no allocation. A call of zero frames carries changes alone.
v3_result Fixture::process(v3_process_data* data) {
#if FIXTURE_ALLOCATES
  {  // FAULT: a small block from the heap and back; volatile, so it is not optimised away
    void* volatile block = ::operator new(16);
    ::operator delete(block);
  }
#endif
  if (!data || data->nframes < 0) return V3_INVALID_ARG;
#if FIXTURE_WANTS_OUTPUT_CHANGES
  if (!data->output_params)
    std::fputs(FIXTURE_NAME ": process without output parameter changes\n", stderr);
#endif
  GainQueue queue(data->input_params);
  if (data->nframes > 0 && data->symbolic_sample_size == V3_SAMPLE_32) {
    return processBlock<float>(*data, queue);
  }
  if (data->nframes > 0 && data->symbolic_sample_size == V3_SAMPLE_64) {
    return processBlock<double>(*data, queue);
  }
  double gain = gain_.load(std::memory_order_relaxed);
  int32_t offset = 0;
  while (queue.next(offset, gain)) {
  }
  gain_.store(gain, std::memory_order_relaxed);
  return data->nframes == 0 ? V3_OK : V3_INVALID_ARG;
}

template <typename Sample>
void Fixture::applyGain(Sample* const* in, Sample* const* out, int32_t begin, int32_t end,
                        double gain) {
  for (int32_t c = 0; c < kStereoChannels; ++c) {
    for (int32_t i = begin; i < end; ++i) out[c][i] = static_cast<Sample>(in[c][i] * gain);
  }
}

// The block in pieces, each ending at the frame of the next point (a point
// before the one read last falls due at once; one past the block, at its
// last frame).
template <typename Sample>
v3_result Fixture::processBlock(v3_process_data& data, GainQueue& queue) {
  const int32_t frames = data.nframes;
  double gain = gain_.load(std::memory_order_relaxed);
  Sample* const* in = stereoChannels<Sample>(data.num_input_buses, data.inputs);
  Sample* const* out = stereoChannels<Sample>(data.num_output_buses, data.outputs);
  int32_t offset = 0;
  double next = gain;
  if (!in || !out) {
    while (queue.next(offset, next)) gain = next;
    gain_.store(gain, std::memory_order_relaxed);
    return V3_INVALID_ARG;
  }
#if FIXTURE_IGNORES_OFFSETS
  // FAULT: the last point's value for the whole block, wherever it fell.
  while (queue.next(offset, next)) gain = next;
  applyGain(in, out, 0, frames, gain);
#else
  int32_t begin = 0;
  while (queue.next(offset, next)) {
    const int32_t frame = offset < begin ? begin : offset >= frames ? frames - 1 : offset;
    applyGain(in, out, begin, frame, gain);
    begin = frame;
    gain = next;
  }
  applyGain(in, out, begin, frames, gain);
#endif
  gain_.store(gain, std::memory_order_relaxed);
  data.outputs[0].channel_silence_bitset = 0;
#if FIXTURE_NON_FINITE
  // FAULT: once it has run a while, non-finite samples in every block.
  if (framesProcessed_ >= 1000) {
    out[0][0] = std::numeric_limits<Sample>::quiet_NaN();
    out[1][0] = std::numeric_limits<Sample>::infinity();
  }
#endif
  framesProcessed_ += frames;
#if FIXTURE_PROCESS_FAILS
  return V3_FALSE;  // FAULT: answers failure for what it did
#else
  return V3_OK;
#endif
}

v3_result Fixture::getParameterInfo(int32_t index, v3_param_info* info) {
  if (!info || index < 0 || index >= kParameterCount) return V3_INVALID_ARG;
  if (index > 0) {  // the huge variant's others: named, fixed at 0
    char name[16];
    std::snprintf(name, sizeof name, "p%d", static_cast<int>(index));
    *info = {};
    info->param_id = static_cast<v3_param_id>(index);
    copyText(name, info->title, kTextUnits);
    copyText(name, info->short_title, kTextUnits);
    return V3_OK;
  }
  info->param_id = kGainId;
  copyText("Gain", info->title, kTextUnits);
#if FIXTURE_UNTERMINATED_TEXTS
  fillUnterminated(info->title);
#endif
  copyText("Gain", info->short_title, kTextUnits);
  copyText("", info->units, kTextUnits);
  info->step_count = 0;
  info->default_normalised_value = kUnity;
  info->unit_id = 0;
  info->flags = V3_PARAM_CAN_AUTOMATE;
  return V3_OK;
}

v3_result Fixture::getParameterStringForValue(v3_param_id id, double normalised, int16_t* text) {
  double gain = 0.0;
  if (!text || id != kGainId || !gainOf(normalised, gain)) return V3_INVALID_ARG;
  display(gain, text);
  return V3_OK;
}

v3_result Fixture::getParameterValueForString(v3_param_id id, int16_t* text, double* normalised) {
  if (!text || !normalised || id != kGainId) return V3_INVALID_ARG;
  return parse(text, *normalised) ? V3_OK : V3_FALSE;
}

double Fixture::getParameterNormalised(v3_param_id id) {
  return id == kGainId ? controllerGain_ : 0.0;
}

v3_result Fixture::setParameterNormalised(v3_param_id id, double normalised) {
  double gain = 0.0;
  if (id != kGainId || !gainOf(normalised, gain)) return V3_INVALID_ARG;
  controllerGain_ = gain;
  return V3_OK;
}

v3_result Fixture::setComponentHandler(v3_component_handler** handler) {
  if (handler) v3_cpp_obj_ref(handler);
  if (handler_) v3_cpp_obj_unref(handler_);
  handler_ = handler;
  return V3_OK;
}

// ---- the factory, which lives as long as the module ----

class Factory {
 public:
  Factory();

  v3_result queryInterface(const uint8_t* iid, void** result) {
    const bool known = isInterface(iid, v3_funknown_iid) ||
                       isInterface(iid, v3_plugin_factory_iid) ||
                       isInterface(iid, v3_plugin_factory_2_iid);
    return offerInterface(*this, known ? &slot_ : nullptr, result);
  }
  uint32_t ref() { return 1; }
  uint32_t unref() { return 1; }

  v3_result getFactoryInfo(v3_factory_info* info);
  int32_t numClasses() { return 1; }
  v3_result getClassInfo(int32_t index, v3_class_info* info);
  v3_result createInstance(const uint8_t* classId, const uint8_t* iid, void** instance);
  v3_result getClassInfo2(int32_t index, v3_class_info_2* info);

  v3_plugin_factory** pointer() { return reinterpret_cast<v3_plugin_factory**>(&slot_); }

 private:
  InterfaceSlot<Factory> slot_;
};

template <auto Member>
constexpr auto factoryCall = &Forward<Factory, Member>::call;

// The first two versions of the factory; hosts must manage without the third.
struct FactoryTable : v3_funknown {
  v3_plugin_factory v1;
  v3_plugin_factory_2 v2;
};

const FactoryTable kFactoryTable = {
    {factoryCall<&Factory::queryInterface>, factoryCall<&Factory::ref>,
     factoryCall<&Factory::unref>},
    {factoryCall<&Factory::getFactoryInfo>, factoryCall<&Factory::numClasses>,
     factoryCall<&Factory::getClassInfo>, factoryCall<&Factory::createInstance>},
    {factoryCall<&Factory::getClassInfo2>},
};

Factory::Factory() : slot_{&kFactoryTable, this} {}

v3_result Factory::getFactoryInfo(v3_factory_info* info) {
  if (!info) return V3_INVALID_ARG;
  copyText(kVendor, info->vendor, sizeof info->vendor);
  copyText("", info->url, sizeof info->url);
  copyText("", info->email, sizeof info->email);
  info->flags = 0;
  return V3_OK;
}

#if FIXTURE_NO_EFFECT_CLASS
// FAULT: the one class does not say it is an audio effect.
constexpr const char* kCategory = V3_CATEGORY_COMPONENT_CONTROLLER;
#else
constexpr const char* kCategory = V3_CATEGORY_AUDIO_EFFECT;
#endif

template <typename Info>
void describe(Info& info) {
  std::memcpy(info.class_id, kClassId, sizeof info.class_id);
  info.cardinality = V3_MANY_INSTANCES;
  copyText(kCategory, info.category, sizeof info.category);
  copyText(FIXTURE_NAME, info.name, sizeof info.name);
}

v3_result Factory::getClassInfo(int32_t index, v3_class_info* info) {
  if (!info || index != 0) return V3_INVALID_ARG;
  describe(*info);
  return V3_OK;
}

v3_result Factory::getClassInfo2(int32_t index, v3_class_info_2* info) {
  if (!info || index != 0) return V3_INVALID_ARG;
  describe(*info);
  info->class_flags = 0;  // one object: it cannot be split between computers
  copyText(V3_SUBCATEGORY_FX, info->sub_categories, sizeof info->sub_categories);
  copyText(kVendor, info->vendor, sizeof info->vendor);
  copyText(kVersion, info->version, sizeof info->version);
  copyText(V3_SDK_VERSION_STRING, info->sdk_version, sizeof info->sdk_version);
  return V3_OK;
}

v3_result Factory::createInstance(const uint8_t* classId, const uint8_t* iid, void** instance) {
  if (!instance) return V3_INVALID_ARG;
  *instance = nullptr;
  if (!classId || !iid) return V3_INVALID_ARG;
  if (!v3_tuid_match(classId, kClassId)) return V3_NO_INTERFACE;
  return makeInstance<Fixture>(iid, instance);
}

}  // namespace

extern "C" FACTORY_EXPORT v3_plugin_factory** GetPluginFactory() {
  static Factory factory;
  return factory.pointer();
}

#if defined(_WIN32)
extern "C" FIXTURE_EXPORT bool InitDll() { return true; }
extern "C" FIXTURE_EXPORT bool ExitDll() { return true; }
#else
extern "C" FIXTURE_EXPORT bool ModuleEntry(void*) { return true; }
extern "C" FIXTURE_EXPORT bool ModuleExit() { return true; }
#endif
