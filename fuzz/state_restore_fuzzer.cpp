// The state restore with arbitrary bytes and sizes: empty blocks, short ones,
// long ones, a byteSize far larger than the buffer, negative ones and none.
//
// Input: one byte of shape, then the block's bytes. The buffer handed over is a
// heap copy of exactly the bytes the host owns, so the sanitizer reports any
// read past them. When the shape claims a byteSize larger than the bytes, the
// buffer still holds the 40 bytes a restore may read of it, and no more.
//
// Checked: a block of fewer than 40 bytes (or none) changes nothing; otherwise
// each value is its float clamped into 0..1 (one that is not a number reads
// as the default 0.5); the next save is 40 bytes of the stored values; restoring that save
// gives the same values; processing afterwards stays finite and limited.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "fuzz_support.h"

namespace {

using namespace tarnwick::fuzzing;

float floatAt(const unsigned char* bytes) {
  const uint32_t bits = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                        static_cast<uint32_t>(bytes[2]) << 16 |
                        static_cast<uint32_t>(bytes[3]) << 24;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool sameFloat(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t shape = data[0];
  const unsigned char* bytes = data + 1;
  const size_t count = size - 1;

  // The byteSize the host claims, and whether it hands a pointer at all.
  int32_t byteSize = static_cast<int32_t>(count > INT_MAX ? INT_MAX : count);
  switch (shape % 6) {
    case 0:
      break;  // exactly the bytes
    case 1:
      byteSize = INT32_MAX;
      break;  // far more than there are
    case 2:
      byteSize = 40 + (shape >> 3);
      break;  // around the block's size
    case 3:
      byteSize = -1 - (shape >> 3);
      break;  // negative
    case 4:
      byteSize = 0;
      break;
    case 5:
      byteSize = static_cast<int32_t>(count / 2);
      break;
  }
  const bool withPointer = (shape & 0x40) == 0 || shape % 6 == 0;
  const int isPreset = (shape >> 7) & 1;

  // The host's buffer: its bytes, and no more than a restore may read.
  size_t owned = count;
  if (byteSize > 0 && static_cast<size_t>(byteSize) > count) {
    owned = std::max<size_t>(count, std::min<size_t>(static_cast<size_t>(byteSize), 40));
  }
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[owned]);
  std::memset(buffer.get(), 0, owned);
  if (count) std::memcpy(buffer.get(), bytes, count);

  vst::AEffect* effect = createInstance();
  float before[10];
  for (int i = 0; i < 10; ++i) before[i] = effect->getParameter(effect, i);

  const vst::VstIntPtr answer = effect->dispatcher(effect, vst::effSetChunk, isPreset, byteSize,
                                                   withPointer ? buffer.get() : nullptr, 0.0f);
  check(answer == 0, "a restore did not answer 0");

  const bool applies = withPointer && byteSize >= 40;
  float after[10];
  for (int i = 0; i < 10; ++i) {
    after[i] = effect->getParameter(effect, i);
    if (!applies) {
      check(sameFloat(after[i], before[i]), "a restore without a whole block changed a value");
      continue;
    }
    const float raw = floatAt(buffer.get() + 4 * i);
    if (std::isnan(raw)) {
      check(after[i] == 0.5f, "a restored not-a-number did not become the default");
    } else {
      const float clamped = raw < 0.0f ? 0.0f : raw > 1.0f ? 1.0f : raw;
      check(sameFloat(after[i], clamped), "a restored value is not its clamped float");
    }
  }

  checkStateBlock(effect);

  // What was saved restores to the same values.
  void* saved = nullptr;
  effect->dispatcher(effect, vst::effGetChunk, 0, 0, &saved, 0.0f);
  unsigned char copy[40];
  std::memcpy(copy, saved, sizeof copy);
  effect->dispatcher(effect, vst::effSetChunk, 0, sizeof copy, copy, 0.0f);
  for (int i = 0; i < 10; ++i) {
    check(sameFloat(effect->getParameter(effect, i), after[i]),
          "restoring a save did not give its values back");
  }

  processAndCheck(effect, 37);
  closeInstance(effect);
  return 0;
}
