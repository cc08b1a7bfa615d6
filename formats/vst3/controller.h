#pragma once
// The controller: the effect's parameters as the host's user interface sees
// them, with their names and display texts. It keeps its own copy of the
// values, which follows the component's state (through the host's
// set_component_state and through the component's messages) and the host's
// edits; it has no state of its own to save.

#include <cstdint>

#include "connection.h"
#include "core/parameter_set.h"
#include "vst3/interface_object.h"
#include "travesty/edit_controller.h"
#include "travesty/message.h"

namespace tarnwick::vst3 {

// One reference count for both interfaces.
class Controller : public ReferenceCounted<Controller> {
 public:
  Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  v3_result queryInterface(const uint8_t* iid, void** result);

  v3_result initialize(v3_funknown** context);
  v3_result terminate();

  v3_result setComponentState(v3_bstream** stream);
  v3_result setState(v3_bstream** stream);
  v3_result getState(v3_bstream** stream);
  int32_t getParameterCount();
  v3_result getParameterInfo(int32_t index, v3_param_info* info);
  v3_result getParameterStringForValue(v3_param_id id, double normalised, int16_t* text);
  v3_result getParameterValueForString(v3_param_id id, int16_t* text, double* normalised);
  double normalisedParameterToPlain(v3_param_id id, double normalised);
  double plainParameterToNormalised(v3_param_id id, double plain);
  double getParameterNormalised(v3_param_id id);
  v3_result setParameterNormalised(v3_param_id id, double normalised);
  v3_result setComponentHandler(v3_component_handler** handler);
  v3_plugin_view** createView(const char* name);

  v3_result connect(v3_connection_point** other);
  v3_result disconnect(v3_connection_point** other);
  v3_result notify(v3_message** message);

 private:
  friend class ReferenceCounted<Controller>;
  ~Controller();
  void releaseHandler();

  InterfaceSlot<Controller> controllerSlot_;
  InterfaceSlot<Controller> connectionSlot_;

  core::ParameterSet values_;
  v3_component_handler** handler_ = nullptr;
  ConnectionPeer component_;
};

}  // namespace tarnwick::vst3
