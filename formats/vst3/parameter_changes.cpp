/*
 * Merges the host's queues into one order of time while holding just the next point of each. A
 * caller alternates between applyUpTo and processing: apply at frame 0, process up to the returned
 * frame, apply there, and so on until the block's length comes back. The queue pointers are
 * borrowed without a reference, so the object must not outlive the process call.
 */
#include "parameter_changes.h"

#include "core/host_values.h"

namespace tarnwick::vst3 {

// With no frames lastFrame_ is 0, the frame every point is then held to, so applyAll still stores
// them all.
ParameterChanges::ParameterChanges(v3_param_changes** changes, int32_t frames)
    : frames_(frames > 0 ? frames : 0), lastFrame_(frames > 0 ? frames - 1 : 0) {
  if (!changes) return;
  const int32_t count = v3_cpp_obj(changes)->get_param_count(changes);
  for (int32_t i = 0; i < count && queueCount_ < core::kParameterCount; ++i) {
    v3_param_value_queue** points = v3_cpp_obj(changes)->get_param_data(changes, i);
    if (!points) continue;
    const v3_param_id id = v3_cpp_obj(points)->get_param_id(points);
    if (id >= static_cast<v3_param_id>(core::kParameterCount)) continue;
    const int32_t parameter = static_cast<int32_t>(id);
    bool seen = false;
    for (int q = 0; q < queueCount_; ++q) seen = seen || queues_[q].parameter == parameter;
    if (seen) continue;

    Queue& queue = queues_[queueCount_++];
    queue.points = points;
    queue.parameter = parameter;
    queue.pointCount = v3_cpp_obj(points)->get_point_count(points);
    queue.nextPoint = 0;
    readNextPoint(queue);
  }
}

// A point is read only once the one before it has taken effect, so a point
// that lies before it falls due at once: at the previous point's frame.
void ParameterChanges::readNextPoint(Queue& queue) const {
  queue.pending = false;
  while (queue.nextPoint < queue.pointCount) {
    int32_t offset = 0;
    double normalised = 0.0;
    const v3_result result =
        v3_cpp_obj(queue.points)->get_point(queue.points, queue.nextPoint++, &offset, &normalised);
    if (result != V3_OK) continue;
    const std::optional<float> value = core::parameterValueFromHost(normalised);
    if (!value) continue;
    queue.pending = true;
    // In a block of 64 frames, offset -5 becomes 0 and offset 64 becomes 63.
    queue.frame = offset < 0 ? 0 : offset > lastFrame_ ? lastFrame_ : offset;
    queue.value = *value;
    return;
  }
}

int32_t ParameterChanges::applyUpTo(int32_t frame, core::ParameterSet& parameters) {
  int32_t next = frames_;
  for (int q = 0; q < queueCount_; ++q) {
    Queue& queue = queues_[q];
    // With points at 10 and then 4, a call for frame 10 stores the first, reads the second and
    // stores it too, so the later one in the queue wins.
    while (queue.pending && queue.frame <= frame) {
      parameters.set(queue.parameter, queue.value);
      readNextPoint(queue);
    }
    if (queue.pending && queue.frame < next) next = queue.frame;
  }
  return next;
}

}  // namespace tarnwick::vst3
