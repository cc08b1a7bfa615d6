// The dispatcher with arbitrary sequences of requests: any opcode (inside and
// outside the interface's range), index, value and opt, interleaved with
// parameter access and processing, and effClose only at the end.
//
// Pointer arguments are always to valid buffers of generous size, shaped as
// the request expects: effGetChunk, effEditGetRect and effGetSpeakerArrangement
// get a slot to write a pointer into (effGetSpeakerArrangement also in value);
// effSetChunk gets a buffer holding the `value` bytes it may read;
// effProcessEvents an empty, well-formed event list; effSetSpeakerArrangement
// zeroed arrangements in value and ptr; every other request a buffer of fuzzed
// bytes that ends in a zero, so it is also a terminated text. Sometimes the
// pointer is null instead.
//
// Checked after every request: a text request writes a terminated text within
// its limit and nothing past the limit's terminator; a save is 40 bytes of the
// stored values; processing stays finite and limited.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"

namespace {

using namespace tarnwick::fuzzing;
using namespace vst;

constexpr size_t kBufferSize = 4096;
constexpr unsigned char kUntouched = 0xA5;

// The text limit of each text request, or -1 for requests that write no text.
int textLimit(VstInt32 opcode) {
  switch (opcode) {
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
      return kVstMaxParamStrLen;
    case effGetProgramName:
    case effGetProgramNameIndexed:
      return kVstMaxProgNameLen;
    case effGetEffectName:
      return kVstMaxEffectNameLen;
    case effGetVendorString:
      return kVstMaxVendorStrLen;
    case effGetProductString:
      return kVstMaxProductStrLen;
    default:
      return -1;
  }
}

// A text request's buffer: untouched, or a terminated text of at most `limit`
// characters, and nothing changed beyond its terminator's last place.
void checkText(const unsigned char* buffer, int limit) {
  bool touched = false;
  bool terminated = false;
  for (int i = 0; i <= limit; ++i) {
    if (buffer[i] != kUntouched) touched = true;
    if (buffer[i] == 0) {
      terminated = true;
      break;
    }
  }
  check(!touched || terminated, "a text request wrote an unterminated or overlong text");
  static const std::vector<unsigned char> untouched(kBufferSize, kUntouched);
  check(std::memcmp(buffer + limit + 1, untouched.data(), kBufferSize - limit - 1) == 0,
        "a text request wrote past its limit");
}

struct alignas(16) Buffer {
  unsigned char bytes[kBufferSize];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  vst::AEffect* effect = createInstance();
  std::vector<Buffer> buffers(2);

  for (int request = 0; request < 64 && input.remaining_bytes() > 0; ++request) {
    // A few of the steps are the record's other entries.
    switch (input.ConsumeIntegralInRange<int>(0, 15)) {
      case 0:
        effect->setParameter(effect, input.ConsumeIntegralInRange<VstInt32>(-2, 11),
                             input.ConsumeFloatingPoint<float>());
        continue;
      case 1: {
        const float v = effect->getParameter(effect, input.ConsumeIntegral<VstInt32>());
        (void)v;
        continue;
      }
      case 2:
        // Short blocks: processing itself has a target of its own.
        processAndCheck(effect, input.ConsumeIntegralInRange<int32_t>(0, 40));
        continue;
      default:
        break;
    }

    VstInt32 opcode = input.ConsumeBool()
                          ? input.ConsumeIntegralInRange<VstInt32>(-2, kEffectOpcodeEnd + 2)
                          : input.ConsumeIntegral<VstInt32>();
    if (opcode == effClose) opcode = effOpen;  // closing is for the end
    const VstInt32 index = input.ConsumeBool() ? input.ConsumeIntegralInRange<VstInt32>(-2, 12)
                                               : input.ConsumeIntegral<VstInt32>();
    VstIntPtr value = input.ConsumeBool() ? input.ConsumeIntegralInRange<VstIntPtr>(-2, 100)
                                          : input.ConsumeIntegral<VstIntPtr>();
    const float opt = input.ConsumeBool()
                          ? input.ConsumeFloatingPointInRange<float>(-10.0f, 200000.0f)
                          : input.ConsumeFloatingPoint<float>();
    const bool nullPointer = input.ConsumeIntegralInRange<int>(0, 7) == 0;

    unsigned char* ptrBuffer = buffers[0].bytes;
    unsigned char* valueBuffer = buffers[1].bytes;
    std::memset(valueBuffer, 0, kBufferSize);
    std::unique_ptr<unsigned char[]> chunk;
    void* ptr = ptrBuffer;
    const int limit = textLimit(opcode);

    switch (opcode) {
      case effGetChunk:
      case effEditGetRect:
      case effProcessEvents:
      case effSetSpeakerArrangement:
        std::memset(ptrBuffer, 0, kBufferSize);
        if (opcode == effSetSpeakerArrangement) value = reinterpret_cast<VstIntPtr>(valueBuffer);
        break;
      case effGetSpeakerArrangement:
        std::memset(ptrBuffer, 0, kBufferSize);
        value = reinterpret_cast<VstIntPtr>(valueBuffer);
        break;
      case effSetChunk: {
        // The bytes the host says it hands over, as many as there are of them
        // up to a generous size, and never fewer than a restore may read.
        const std::vector<unsigned char> bytes =
            input.ConsumeBytes<unsigned char>(input.ConsumeIntegralInRange<size_t>(0, 128));
        size_t owned = bytes.size();
        if (input.ConsumeBool()) value = static_cast<VstIntPtr>(owned);
        if (value > 0) owned = std::max<size_t>(owned, std::min<VstIntPtr>(value, 40));
        chunk.reset(new unsigned char[owned]());  // exactly owned bytes, none spare
        if (!bytes.empty()) std::memcpy(chunk.get(), bytes.data(), bytes.size());
        ptr = chunk.get();
        break;
      }
      default:
        if (limit >= 0) {
          std::memset(ptrBuffer, kUntouched, kBufferSize);
        } else {
          const std::vector<unsigned char> text =
              input.ConsumeBytes<unsigned char>(input.ConsumeIntegralInRange<size_t>(0, 64));
          std::memset(ptrBuffer, 0, kBufferSize);
          if (!text.empty()) std::memcpy(ptrBuffer, text.data(), text.size());
        }
        break;
    }
    if (nullPointer) ptr = nullptr;

    const VstIntPtr answer = effect->dispatcher(effect, opcode, index, value, ptr, opt);

    if (ptr && limit >= 0) checkText(ptrBuffer, limit);
    if (ptr && opcode == effGetChunk) {
      check(answer == 40, "effGetChunk did not answer 40");
      void* block;
      std::memcpy(&block, ptrBuffer, sizeof block);
      check(block != nullptr, "effGetChunk gave no block");
      unsigned char copy[40];
      std::memcpy(copy, block, sizeof copy);
    }
    if (opcode == effSetChunk) check(answer == 0, "effSetChunk did not answer 0");
  }

  checkStateBlock(effect);
  processAndCheck(effect, 64);
  closeInstance(effect);
  return 0;
}
