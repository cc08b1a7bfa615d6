/*
 * Both copyText overloads share one loop, which cuts text to capacity - 1 units and ends it with a
 * zero.
 */
#include "vst3/interface_object.h"

namespace tarnwick::vst3 {

namespace {

template <typename Unit>
void copyUnits(std::string_view text, Unit* out, size_t capacity) {
  // Without room for even the terminator, out is left untouched.
  if (capacity == 0) return;
  size_t i = 0;
  for (; i + 1 < capacity && i < text.size(); ++i) {
    out[i] = static_cast<Unit>(static_cast<unsigned char>(text[i]));
  }
  out[i] = 0;
}

}  // namespace

void copyText(std::string_view text, char* out, size_t capacity) { copyUnits(text, out, capacity); }

void copyText(std::string_view text, int16_t* out, size_t capacity) {
  copyUnits(text, out, capacity);
}

}  // namespace tarnwick::vst3
