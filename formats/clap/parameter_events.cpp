/*
 * Passes once through the host's event list, holding one usable change ahead. The constructor
 * finds the first; applyUpTo stores each change that has fallen due, then reads the one after it.
 */
#include "parameter_events.h"

#include <cstdint>
#include <optional>

#include "core/host_values.h"
#include "core/parameter_table.h"

namespace tarnwick::clap {

// With 0 frames lastFrame_ is 0, so readNextChange puts each change at frame 0, where applyAll
// takes it.
ParameterEvents::ParameterEvents(const clap_input_events_t* events, uint32_t frames)
    : events_(events),
      frames_(frames < static_cast<uint32_t>(INT32_MAX) ? static_cast<int32_t>(frames) : INT32_MAX),
      lastFrame_(frames_ > 0 ? frames_ - 1 : 0) {
  if (events_ && events_->size && events_->get) eventCount_ = events_->size(events_);
  readNextChange();
}

// A change is read only once the one before it has taken effect, so a
// change that lies before it falls due at once: at the previous one's frame.
void ParameterEvents::readNextChange() {
  pending_ = false;
  while (nextEvent_ < eventCount_) {
    const clap_event_header_t* header = events_->get(events_, nextEvent_++);
    // The size test keeps the cast below from reading past the end of a shorter event.
    if (!header || header->space_id != CLAP_CORE_EVENT_SPACE_ID ||
        header->type != CLAP_EVENT_PARAM_VALUE || header->size < sizeof(clap_event_param_value_t)) {
      continue;
    }
    const auto* event = reinterpret_cast<const clap_event_param_value_t*>(header);
    if (event->param_id >= static_cast<clap_id>(core::kParameterCount)) continue;
    const std::optional<float> value = core::parameterValueFromHost(event->value);
    if (!value) continue;
    // Compared unsigned before the cast: in a block of 256 frames a time of 300 becomes 255, and
    // one above INT32_MAX cannot turn negative.
    const int32_t frame = header->time > static_cast<uint32_t>(lastFrame_)
                              ? lastFrame_
                              : static_cast<int32_t>(header->time);
    next_ = {frame, static_cast<int32_t>(event->param_id), *value};
    pending_ = true;
    return;
  }
}

int32_t ParameterEvents::applyUpTo(int32_t frame, core::ParameterSet& parameters) {
  while (pending_ && next_.frame <= frame) {
    parameters.set(next_.parameter, next_.value);
    readNextChange();
  }
  return pending_ ? next_.frame : frames_;
}

}  // namespace tarnwick::clap
