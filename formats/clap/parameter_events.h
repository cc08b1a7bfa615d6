#pragma once
// The parameter changes a host sends with one process or flush call, taken
// in the list's order so that the block can be split where they fall: each
// change takes effect at its frame, as if the host had processed up to
// there, set the value and processed on.
//
// The list should be in time order. A change whose time lies before the
// previous change's takes effect at the previous change's; a time beyond the
// block at its last frame. Only value changes of our ten parameters in the
// core event space count; a change with a value that is not finite is
// skipped, and so is every other event. Nothing is allocated: the events are
// read from the host's list as they fall due.

#include <cstdint>

#include "clap/events.h"
#include "core/parameter_set.h"

namespace tarnwick::clap {

class ParameterEvents {
 public:
  // events may be null (no events); frames is the block's length (a length
  // beyond what the processor takes is held to it).
  ParameterEvents(const clap_input_events_t* events, uint32_t frames);

  // Stores every change due at or before frame, in order; returns the frame
  // of the next change, or the block's length when none is left.
  int32_t applyUpTo(int32_t frame, core::ParameterSet& parameters);

  // Stores every change left, for a call that processes no audio.
  void applyAll(core::ParameterSet& parameters) { applyUpTo(lastFrame_, parameters); }

 private:
  struct Change {
    int32_t frame;
    int32_t parameter;
    float value;
  };

  // Reads the list's next usable change into next_, or marks the list done.
  void readNextChange();

  const clap_input_events_t* events_;
  uint32_t eventCount_ = 0;
  uint32_t nextEvent_ = 0;
  int32_t frames_;
  int32_t lastFrame_;
  bool pending_ = false;
  Change next_{};
};

}  // namespace tarnwick::clap
