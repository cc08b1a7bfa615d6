// The library's entry point and instance factory. A host calls the entry once
// per instance it wants, with its callback, and from then on reaches the
// instance only through the record it gets back.

#include <cstring>
#include <new>

#include "tarnwick.h"

#if defined(_WIN32)
#define TARNWICK_EXPORT
#else
#define TARNWICK_EXPORT __attribute__((visibility("default")))
#endif

namespace vst {

// Storage comes zero-filled, so anything construction leaves alone is zero.
// The nothrow allocation pairs with the ordinary delete the effect's deleting
// destructor uses when the host closes it.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
  using tarnwick::vst2::Tarnwick;
  static_assert(alignof(Tarnwick) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                "plain allocation must suit the instance");
  void* storage = ::operator new(sizeof(Tarnwick), std::nothrow);
  if (!storage) return nullptr;
  std::memset(storage, 0, sizeof(Tarnwick));
  try {
    return new (storage) Tarnwick(audioMaster);
  } catch (...) {
    ::operator delete(storage);
    return nullptr;
  }
}

}  // namespace vst

extern "C" TARNWICK_EXPORT vst::AEffect* VSTCALLBACK
VSTPluginMain(vst::audioMasterCallback audioMaster) {
  // Without a callback the host cannot be asked its version, and an instance
  // could never reach it; that host gets none.
  if (!audioMaster) return nullptr;
  try {
    if (audioMaster(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    vst::AudioEffect* effect = vst::createEffectInstance(audioMaster);
    return effect ? effect->getAeffect() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

// Older hosts look the entry up as "main"; the same routine answers there. On
// Windows the module definition file gives the routine that second name, and
// the loader's notifications need nothing of the effect, so the runtime's own
// attach routine serves.
#if !defined(_WIN32)
extern "C" TARNWICK_EXPORT vst::AEffect* VSTCALLBACK legacyMainEntry(
    vst::audioMasterCallback audioMaster) __asm__("main") __attribute__((alias("VSTPluginMain")));
#endif
