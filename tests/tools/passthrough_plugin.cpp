// A plug-in whose output is its input, on both paths, with no noise and no
// parameters: what a render through it writes depends on the file code alone.
#include <cstring>
#include <new>

#include "tests/support/test_plugin.h"
#include "vst2/aeffect.h"

namespace {

using namespace vst;

// Hosts enter through VSTPluginMain, which fills one AEffect with the callbacks defined before it
// and hands it over. The host then holds the effect until it sends effClose, when dispatcher
// deletes it, so nothing may touch the effect after that.
VstIntPtr VSTCALLBACK dispatcher(AEffect* e, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr,
                                 float) {
  VstIntPtr answer = 0;
  if (tarnwick::testing::test_plugin::answerIdentity(opcode, ptr, "Passthrough", kPlugCategEffect,
                                                     answer))
    return answer;
  if (opcode == effClose) delete e;
  return 0;
}

void VSTCALLBACK setParameter(AEffect*, VstInt32, float) {}
float VSTCALLBACK getParameter(AEffect*, VstInt32) { return 0.0f; }

// One template serves both precisions. Two channels are copied whatever the host passes, matching
// numInputs and numOutputs; memmove keeps the copy right even if in and out are the same buffer.
template <typename Sample>
void VSTCALLBACK copy(AEffect*, Sample** in, Sample** out, VstInt32 frames) {
  for (int c = 0; c < 2; ++c)
    std::memmove(out[c], in[c], sizeof(Sample) * static_cast<size_t>(frames));
}

}  // namespace

extern "C" TARNWICK_TEST_PLUGIN_EXPORT AEffect* VSTCALLBACK
VSTPluginMain(audioMasterCallback host) {
  if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  // nothrow turns a failed allocation into a null return, not an exception crossing the C entry
  // point.
  AEffect* e = new (std::nothrow) AEffect();
  if (!e) return nullptr;
  tarnwick::testing::test_plugin::startRecord(*e, nullptr, fourCharCode('p', 's', 't', 'h'));
  e->dispatcher = dispatcher;
  e->setParameter = setParameter;
  e->getParameter = getParameter;
  e->numInputs = 2;
  e->numOutputs = 2;
  e->flags = effFlagsCanReplacing | effFlagsCanDoubleReplacing;
  e->processReplacing = copy<float>;
  e->processDoubleReplacing = copy<double>;
  return e;
}
