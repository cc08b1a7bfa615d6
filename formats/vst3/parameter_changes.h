#pragma once
// The parameter changes a host sends with one process call, taken in frame
// order so that the block can be split where they fall: each change takes
// effect at its frame, as if the host had processed up to there, set the
// value and processed on.
//
// The host gives one queue of points (frame offset, normalised value) per
// parameter. A point whose offset lies before the previous point's of the
// same queue takes effect at the previous point's; an offset outside the
// block at the nearest frame inside it. Points whose value is not finite, or
// that the queue will not give, are skipped, as are queues of no parameter
// of ours and a second queue for a parameter. Nothing is allocated: the
// points are read from the host's queues as they fall due.

#include <array>
#include <cstdint>

#include "core/parameter_set.h"
#include "travesty/audio_processor.h"

namespace tarnwick::vst3 {

class ParameterChanges {
 public:
  // changes may be null (no changes); frames is the block's length.
  ParameterChanges(v3_param_changes** changes, int32_t frames);

  // Stores every change due at or before frame, in order; returns the frame
  // of the next change, or the block's length when none is left.
  int32_t applyUpTo(int32_t frame, core::ParameterSet& parameters);

  // Stores every change left, for a call that processes nothing.
  void applyAll(core::ParameterSet& parameters) { applyUpTo(lastFrame_, parameters); }

 private:
  struct Queue {
    v3_param_value_queue** points;
    int32_t parameter;
    int32_t pointCount;
    int32_t nextPoint;
    // The next point to take effect, once read.
    bool pending;
    int32_t frame;
    float value;
  };

  // Reads the queue's next usable point into it, or marks it done.
  void readNextPoint(Queue& queue) const;

  std::array<Queue, core::kParameterCount> queues_;
  int queueCount_ = 0;
  int32_t frames_;
  int32_t lastFrame_;
};

}  // namespace tarnwick::vst3
