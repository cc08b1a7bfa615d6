#include "descriptor.h"

#include "clap/plugin-features.h"
#include "core/identity.h"

namespace tarnwick::clap {

namespace {

// A stereo effect whose bands are weighted and whose envelope followers
// reduce the gain: an equaliser and a compressor.
const char* const kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_COMPRESSOR,
                                 CLAP_PLUGIN_FEATURE_EQUALIZER, CLAP_PLUGIN_FEATURE_STEREO,
                                 nullptr};

}  // namespace

const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION_INIT,
    core::kClapId,
    core::kEffectName,
    core::kVendorName,
    core::kUrl,
    core::kUrl,  // no manual
    core::kUrl,  // no support page
    core::kVersionText,
    "",
    const_cast<const char**>(kFeatures),
};

}  // namespace tarnwick::clap
