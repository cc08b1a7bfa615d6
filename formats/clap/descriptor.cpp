#include "descriptor.h"

#include "clap/plugin-features.h"
#include "core/identity.h"

namespace tarnwick::clap {

namespace {

// "major.minor.micro", written at compile time so the descriptor is ready
// before any call.
struct VersionText {
  char text[3 * 11 + 3];
};

constexpr VersionText versionText(core::Version version) {
  VersionText out{};
  int at = 0;
  const int parts[] = {version.major, version.minor, version.micro};
  for (int p = 0; p < 3; ++p) {
    if (p > 0) out.text[at++] = '.';
    char digits[11] = {};
    int count = 0;
    unsigned value = parts[p] < 0 ? 0u : static_cast<unsigned>(parts[p]);
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) out.text[at++] = digits[--count];
  }
  return out;
}

constexpr VersionText kVersionText = versionText(core::kVersion);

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
    kVersionText.text,
    "",
    const_cast<const char**>(kFeatures),
};

}  // namespace tarnwick::clap
