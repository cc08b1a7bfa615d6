// The CLAP state load from streams with any bytes that hand them over in
// pieces of any size, end early, fail part-way or report more than they were
// asked for, while the instance is active or not.
//
// Input: a byte of shape, a byte giving where the stream fails (if it does),
// then the stream's bytes.
//
// Checked: the load succeeds exactly when the stream gave 40 bytes; it reads
// nothing past them; on success the values are the block's, clamped into
// 0..1 (not-a-number read as the default 0.5), otherwise unchanged, both as
// the host reads them and once processing has taken them; processing
// afterwards stays finite and limited.

#include <cstring>
#include <vector>

#include "clap_fuzz_support.h"
#include "value_model.h"

namespace {

using namespace tarnwick::fuzzing;
using tarnwick::testing::clap::ReadStream;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t shape = data[0];
  const size_t failsFrom = (shape & 0x08) ? data[1] : SIZE_MAX;
  const std::vector<unsigned char> bytes(data + 2, data + size);

  Instance plugin;
  check(static_cast<bool>(plugin), "no plug-in was made");
  if (shape & 0x20) check(plugin.activate(48000.0), "activation failed");
  ReadStream stream(bytes);
  stream.mostPerCall = (shape & 7) == 0 ? SIZE_MAX : (shape & 7);
  stream.failsFrom = failsFrom;
  stream.claimsMoreThanAsked = (shape & 0x10) != 0;

  const std::vector<unsigned char> before = plugin.state();
  const bool loaded = plugin.load(stream);
  const bool whole = bytes.size() >= 40 && failsFrom >= 40 && !stream.claimsMoreThanAsked;
  check(loaded == whole, "a load answered wrongly for its stream");
  check(stream.position <= 40, "a load read past the block");

  float expected[10];
  for (int i = 0; i < 10; ++i) {
    expected[i] = whole ? restoredValue(stateValue(bytes, i)) : stateValue(before, i);
  }
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<unsigned char> after = plugin.state();
    for (int i = 0; i < 10; ++i) {
      check(sameValue(stateValue(after, i), expected[i]), "a loaded value is wrong");
    }
    checkState(plugin);
    processAndCheck(plugin, 37);  // the second pass reads what processing took
  }
  return 0;
}
