/*
 * Answers the host's edit-controller calls from one set of values, values_. It is written by three
 * routes: the state stream in setComponentState, the component's message in notify, and single
 * edits in setParameterNormalised. Two function tables lead to the same object through its two
 * slots. The handler and the connected peer are counted references, given back in terminate or,
 * failing that, on destruction.
 */
#include "controller.h"

#include "core/display_text.h"
#include "core/host_values.h"
#include "core/parameter_table.h"
#include "state_stream.h"

namespace tarnwick::vst3 {

namespace {

template <auto Member>
constexpr auto call = &Forward<Controller, Member>::call;

// A host calls these by position, so the groups and the entries in them must keep the interface's
// order: base functions, plug-in base, then the controller's own.
const v3_edit_controller_cpp kControllerTable = {
    {call<&Controller::queryInterface>, call<&Controller::ref>, call<&Controller::unref>},
    {call<&Controller::initialize>, call<&Controller::terminate>},
    {call<&Controller::setComponentState>, call<&Controller::setState>, call<&Controller::getState>,
     call<&Controller::getParameterCount>, call<&Controller::getParameterInfo>,
     call<&Controller::getParameterStringForValue>, call<&Controller::getParameterValueForString>,
     call<&Controller::normalisedParameterToPlain>, call<&Controller::plainParameterToNormalised>,
     call<&Controller::getParameterNormalised>, call<&Controller::setParameterNormalised>,
     call<&Controller::setComponentHandler>, call<&Controller::createView>},
};

const v3_connection_point_cpp kConnectionTable = {
    {call<&Controller::queryInterface>, call<&Controller::ref>, call<&Controller::unref>},
    {call<&Controller::connect>, call<&Controller::disconnect>, call<&Controller::notify>},
};

// Counted in 16-bit units, not bytes: 256 bytes make 128 units.
constexpr size_t kTextCapacity = sizeof(v3_str_128) / sizeof(int16_t);

// The parameter an ID names, if any: the IDs are the table's indices.
bool isParameterId(v3_param_id id) { return id < static_cast<v3_param_id>(core::kParameterCount); }

}  // namespace

Controller::Controller()
    : controllerSlot_{&kControllerTable, this}, connectionSlot_{&kConnectionTable, this} {}

// Covers a host that drops its last reference without calling terminate; component_ releases its
// peer in its own destructor.
Controller::~Controller() { releaseHandler(); }

v3_result Controller::queryInterface(const uint8_t* iid, void** result) {
  void* slot = nullptr;
  // One slot answers for these three interfaces because its table begins with the functions of the
  // two base ones.
  if (isInterface(iid, v3_funknown_iid) || isInterface(iid, v3_plugin_base_iid) ||
      isInterface(iid, v3_edit_controller_iid)) {
    slot = &controllerSlot_;
  } else if (isInterface(iid, v3_connection_point_iid)) {
    slot = &connectionSlot_;
  }
  return offerInterface(*this, slot, result);
}

v3_result Controller::initialize(v3_funknown**) { return V3_OK; }

v3_result Controller::terminate() {
  // When the host connects the two sides directly, each holds a reference to the other. Their
  // counts could then never reach zero by themselves, so the link is cut here and not left to the
  // destructor.
  component_.release();
  releaseHandler();
  return V3_OK;
}

// The same block the component keeps; a short stream changes nothing.
v3_result Controller::setComponentState(v3_bstream** stream) {
  if (!stream) return V3_INVALID_ARG;
  core::StateBlock block;
  if (!readStateBlock(stream, block)) return V3_FALSE;
  core::restoreState(values_, block.data(), block.size());
  return V3_OK;
}

// Everything the controller shows is the component's state.
v3_result Controller::setState(v3_bstream**) { return V3_OK; }
v3_result Controller::getState(v3_bstream**) { return V3_OK; }

int32_t Controller::getParameterCount() { return core::kParameterCount; }

v3_result Controller::getParameterInfo(int32_t index, v3_param_info* info) {
  if (!info || !core::isParameterIndex(index)) return V3_INVALID_ARG;
  const core::ParameterInfo& parameter = core::kParameterTable[index];
  // Hosts refer to parameters by this ID in saved automation, so reordering the table would change
  // which parameter old automation drives.
  info->param_id = static_cast<v3_param_id>(index);
  copyText(parameter.name, info->title, kTextCapacity);
  copyText(parameter.name, info->short_title, kTextCapacity);
  copyText(parameter.label, info->units, kTextCapacity);
  info->step_count = 0;  // continuous
  info->default_normalised_value = core::kDefaultValue;
  info->unit_id = 0;  // the root unit
  info->flags = V3_PARAM_CAN_AUTOMATE;
  return V3_OK;
}

v3_result Controller::getParameterStringForValue(v3_param_id id, double normalised, int16_t* text) {
  // The conversion can refuse a number, so the result is tested before it is read.
  const std::optional<float> value = core::parameterValueFromHost(normalised);
  if (!text || !isParameterId(id) || !value) return V3_INVALID_ARG;
  copyText(core::displayText(*value).view(), text, kTextCapacity);
  return V3_OK;
}

// The text is read up to its terminator, and no further than the interface's
// text size; a character outside ASCII cannot be part of a number.
v3_result Controller::getParameterValueForString(v3_param_id id, int16_t* text,
                                                 double* normalised) {
  if (!text || !normalised || !isParameterId(id)) return V3_INVALID_ARG;
  char ascii[kTextCapacity];
  size_t length = 0;
  // The bound is tested before the character is read, so an unterminated text stops at 128 units
  // and is refused below. The longest text that passes has 127 characters and its terminator.
  for (; length < kTextCapacity && text[length] != 0; ++length) {
    // The units are signed, so those from 0x8000 up arrive negative: 0xFF10 is -240 and would pass
    // the upper test alone.
    if (text[length] < 0 || text[length] > 0x7F) return V3_FALSE;
    ascii[length] = static_cast<char>(text[length]);
  }
  if (length == kTextCapacity) return V3_FALSE;
  // The copy has no terminator; the view's length marks its end.
  const std::optional<float> value = core::parseDisplayText(std::string_view(ascii, length));
  if (!value) return V3_FALSE;
  *normalised = *value;
  return V3_OK;
}

// Plain and normalised are the same number, so 0.25 stays 0.25 both ways, with no check of the ID
// or the range.
double Controller::normalisedParameterToPlain(v3_param_id, double normalised) { return normalised; }

double Controller::plainParameterToNormalised(v3_param_id, double plain) { return plain; }

double Controller::getParameterNormalised(v3_param_id id) {
  // The return type has no room for an error, so an unknown ID reads as 0.0 and never becomes an
  // index.
  return isParameterId(id) ? values_.get(static_cast<int32_t>(id)) : 0.0;
}

v3_result Controller::setParameterNormalised(v3_param_id id, double normalised) {
  const std::optional<float> value = core::parameterValueFromHost(normalised);
  if (!isParameterId(id) || !value) return V3_INVALID_ARG;
  values_.set(static_cast<int32_t>(id), *value);
  return V3_OK;
}

v3_result Controller::setComponentHandler(v3_component_handler** handler) {
  // The new handler is counted before the old one is released. If the host passes the same handler
  // again and ours is its last reference, the other order would destroy it before it is stored.
  if (handler) v3_cpp_obj_ref(handler);
  releaseHandler();
  handler_ = handler;
  return V3_OK;
}

// Clearing the pointer lets terminate and the destructor both come here without giving the
// reference back twice.
void Controller::releaseHandler() {
  if (handler_) v3_cpp_obj_unref(handler_);
  handler_ = nullptr;
}

// No editor: hosts show their own controls for the parameters.
v3_plugin_view** Controller::createView(const char*) { return nullptr; }

v3_result Controller::connect(v3_connection_point** other) { return component_.connect(other); }

v3_result Controller::disconnect(v3_connection_point** other) {
  return component_.disconnect(other);
}

// The component's state, sent when it changed without this controller being
// told (and on connecting): if the values changed, the host is asked to read
// them again.
v3_result Controller::notify(v3_message** message) {
  // Comparing saved blocks from before and after keeps the host from being asked to reread when
  // the message brings what the controller already holds, for instance after setComponentState
  // delivered the same state.
  core::StateBlock before, after;
  core::saveState(values_, before);
  if (!receiveStateMessage(message, values_)) return V3_FALSE;
  core::saveState(values_, after);
  if (after != before && handler_) {
    v3_cpp_obj(handler_)->restart_component(handler_, V3_RESTART_PARAM_VALUES_CHANGED);
  }
  return V3_OK;
}

}  // namespace tarnwick::vst3
