// A stereo gain as LV2 plug-ins, one per fault the host's checks look for,
// each told apart by its URI: one leaves the right output unwritten in runs
// of 7, 15, 23 ... frames, one allocates in run, one gives its gain a default
// outside its range and puts out NaN in the top quarter of the range, and one
// requires a feature no host here offers. A last one has no fault: its
// output is its input times the gain, which shows where changes land.
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

enum class Fault { None, Unwritten, Allocates, BadRange, NeedsFeature };

struct Instance {
  Fault fault;
  const float* in[2] = {};
  float* out[2] = {};
  const float* gain = nullptr;
  void* scratch = nullptr;
};

Fault faultOf(const char* uri) {
  if (std::strstr(uri, "unwritten")) return Fault::Unwritten;
  if (std::strstr(uri, "allocates")) return Fault::Allocates;
  if (std::strstr(uri, "bad-range")) return Fault::BadRange;
  if (std::strstr(uri, "needs-feature")) return Fault::NeedsFeature;
  return Fault::None;
}

LV2_Handle instantiate(const LV2_Descriptor* d, double, const char*, const LV2_Feature* const*) {
  auto* p = new (std::nothrow) Instance;
  if (p) p->fault = faultOf(d->URI);
  return p;
}

void connect(LV2_Handle h, uint32_t port, void* data) {
  auto* p = static_cast<Instance*>(h);
  if (port < 2)
    p->in[port] = static_cast<const float*>(data);
  else if (port < 4)
    p->out[port - 2] = static_cast<float*>(data);
  else if (port == 4)
    p->gain = static_cast<const float*>(data);
}

void activate(LV2_Handle) {}
void deactivate(LV2_Handle) {}

void run(LV2_Handle h, uint32_t frames) {
  auto* p = static_cast<Instance*>(h);
  const float gain = p->gain ? *p->gain : 0.5f;
  const float value = p->fault == Fault::BadRange && gain >= 0.75f ? NAN : gain;
  const int channels = p->fault == Fault::Unwritten && frames % 8 == 7 ? 1 : 2;
  for (int c = 0; c < channels; ++c)
    for (uint32_t i = 0; i < frames; ++i) p->out[c][i] = p->in[c][i] * value;
  if (p->fault == Fault::Allocates) {
    // What a plug-in that builds a buffer per call does.
    std::free(p->scratch);
    p->scratch = std::malloc(frames * sizeof(float) + 1);
  }
}

void cleanup(LV2_Handle h) {
  auto* p = static_cast<Instance*>(h);
  std::free(p->scratch);
  delete p;
}
const void* extensionData(const char*) { return nullptr; }

#define FIXTURE(name)                                                                    \
  {                                                                                      \
    "urn:tarnwick-test:" name, instantiate, connect, activate, run, deactivate, cleanup, \
        extensionData                                                                    \
  }
const LV2_Descriptor kDescriptors[] = {FIXTURE("unwritten"), FIXTURE("allocates"),
                                       FIXTURE("bad-range"), FIXTURE("needs-feature"),
                                       FIXTURE("gain")};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index < sizeof kDescriptors / sizeof kDescriptors[0] ? &kDescriptors[index] : nullptr;
}
