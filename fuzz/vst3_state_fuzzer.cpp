// The VST3 state restore, of the component and of the controller, from
// streams with any bytes that hand them over in pieces of any size, end
// early, fail part-way or report more than they were asked for.
//
// Input: a byte of shape, a byte giving where the stream fails (if it does),
// then the stream's bytes.
//
// Checked: the restore succeeds exactly when the stream gave 40 bytes; it
// reads nothing past them; on success the values are the block's, clamped
// into 0..1 (not-a-number read as the default 0.5), otherwise unchanged; the controller shows
// the component's values; processing afterwards stays finite and limited.

#include <cstring>
#include <vector>

#include "value_model.h"
#include "vst3_fuzz_support.h"

namespace {

using namespace tarnwick::fuzzing;
using tarnwick::testing::vst3::MemoryStream;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t shape = data[0];
  const size_t failsFrom = (shape & 0x08) ? data[1] : SIZE_MAX;
  const std::vector<unsigned char> bytes(data + 2, data + size);

  Plugin plugin;
  check(static_cast<bool>(plugin), "no plug-in was made");
  MemoryStream stream(bytes);
  stream.mostPerCall = (shape & 7) == 0 ? SIZE_MAX : (shape & 7);
  stream.failsFrom = failsFrom;
  stream.claimsMoreThanAsked = (shape & 0x10) != 0;
  const bool toController = (shape & 0x20) != 0;

  const std::vector<unsigned char> before = plugin.state();
  const v3_result result =
      toController
          ? v3_cpp_obj(plugin.controller)->set_component_state(plugin.controller, stream.stream())
          : plugin.setState(stream);
  const bool whole = bytes.size() >= 40 && failsFrom >= 40 && !stream.claimsMoreThanAsked;
  check(result == (whole ? V3_OK : V3_FALSE), "a restore answered wrongly for its stream");
  check(stream.position <= 40, "a restore read past the block");

  const std::vector<unsigned char> after = plugin.state();
  for (int i = 0; i < 10; ++i) {
    const float expected = whole ? restoredValue(stateValue(bytes, i)) : stateValue(before, i);
    const float shown = static_cast<float>(plugin.controllerValue(static_cast<v3_param_id>(i)));
    check(sameValue(shown, expected), "the controller's value is not the restored one");
    if (!toController)
      check(sameValue(stateValue(after, i), expected), "a restored value is wrong");
  }
  if (toController)
    check(after == before, "the controller's restore changed the component");
  else
    checkState(plugin);

  processAndCheck(plugin, 37);
  return 0;
}
