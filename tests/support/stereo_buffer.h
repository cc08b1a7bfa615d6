#pragma once
// Two channels of samples, one vector each: what every test hands the
// processor or a plug-in and compares afterwards.

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

namespace tarnwick::testing {

template <typename Sample>
struct StereoBuffer {
  std::vector<Sample> left, right;

  StereoBuffer() = default;
  explicit StereoBuffer(size_t frames) : left(frames), right(frames) {}
  size_t frames() const { return left.size(); }

  // Both channels from frame begin on, as processing calls take them.
  std::array<Sample*, 2> channels(size_t begin = 0) {
    return {left.data() + begin, right.data() + begin};
  }
  std::array<const Sample*, 2> channels(size_t begin = 0) const {
    return {left.data() + begin, right.data() + begin};
  }
};

// The first frame where the two differ in any bit, or -1 where none does;
// 0 when they differ in length.
template <typename Sample>
long firstDifference(const StereoBuffer<Sample>& a, const StereoBuffer<Sample>& b) {
  if (a.frames() != b.frames()) return 0;
  for (size_t i = 0; i < a.frames(); ++i) {
    if (std::memcmp(&a.left[i], &b.left[i], sizeof(Sample)) != 0 ||
        std::memcmp(&a.right[i], &b.right[i], sizeof(Sample)) != 0) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

template <typename Sample>
bool sameBytes(const StereoBuffer<Sample>& a, const StereoBuffer<Sample>& b) {
  return firstDifference(a, b) == -1;
}

}  // namespace tarnwick::testing
