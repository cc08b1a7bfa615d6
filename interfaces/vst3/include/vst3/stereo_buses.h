#pragma once
// What an effect with one stereo audio bus each way, and no other bus,
// answers a host about its buses, and where it finds its channels in a
// process call: shared by our plug-ins (the adapter and the tests' fixtures).

#include <cstdint>

#include "travesty/audio_processor.h"
#include "travesty/component.h"

namespace tarnwick::vst3 {

inline constexpr int32_t kStereoChannels = 2;

// Whether these name the one audio bus of a direction.
bool isMainAudioBus(int32_t mediaType, int32_t direction, int32_t index);

// The component's answers: a bus of each direction, stereo, on by default.
int32_t stereoBusCount(int32_t mediaType, int32_t direction);
v3_result describeStereoBus(int32_t mediaType, int32_t direction, int32_t index, v3_bus_info* info);
v3_result activateStereoBus(int32_t mediaType, int32_t direction, int32_t index);

// The processor's: one stereo bus in and one out is all it takes (the host
// then falls back to that), in 32- or 64-bit samples.
v3_result acceptStereoArrangements(const v3_speaker_arrangement* inputs, int32_t inputCount,
                                   const v3_speaker_arrangement* outputs, int32_t outputCount);
v3_result stereoArrangement(int32_t direction, int32_t index, v3_speaker_arrangement* arrangement);
v3_result canProcessEitherSampleSize(int32_t sampleSize);

// A bus's channel array for the sample type.
template <typename Sample>
Sample* const* channelsOf(const v3_audio_bus_buffers& bus) {
  if constexpr (sizeof(Sample) == sizeof(float)) {
    return bus.channel_buffers_32;
  } else {
    return bus.channel_buffers_64;
  }
}

// The first bus's channels, or null unless it is a stereo bus with both.
template <typename Sample>
Sample* const* stereoChannels(int32_t busCount, const v3_audio_bus_buffers* buses) {
  if (busCount < 1 || !buses || buses[0].num_channels != kStereoChannels) return nullptr;
  Sample* const* channels = channelsOf<Sample>(buses[0]);
  if (!channels || !channels[0] || !channels[1]) return nullptr;
  return channels;
}

}  // namespace tarnwick::vst3
