/*
 * Answers a host's bus questions from one test, isMainAudioBus, so counting, describing,
 * activating and arranging agree on which bus exists. Nothing is stored: activation only checks
 * its arguments, and a proposed arrangement is compared, not kept. A null pointer or wrong index
 * gives V3_INVALID_ARG, while a well-formed request for another layout or sample size gives
 * V3_FALSE.
 */
#include "vst3/stereo_buses.h"

#include "vst3/interface_object.h"
#include "vst3/v3_additions.h"

namespace tarnwick::vst3 {

bool isMainAudioBus(int32_t mediaType, int32_t direction, int32_t index) {
  return mediaType == V3_AUDIO && (direction == V3_INPUT || direction == V3_OUTPUT) && index == 0;
}

int32_t stereoBusCount(int32_t mediaType, int32_t direction) {
  return isMainAudioBus(mediaType, direction, 0) ? 1 : 0;
}

v3_result describeStereoBus(int32_t mediaType, int32_t direction, int32_t index,
                            v3_bus_info* info) {
  if (!info || !isMainAudioBus(mediaType, direction, index)) return V3_INVALID_ARG;
  info->media_type = V3_AUDIO;
  info->direction = direction;
  info->channel_count = kStereoChannels;
  // The capacity is counted in UTF-16 units, not bytes, as copyText writes one unit per character.
  copyText(direction == V3_INPUT ? "Input" : "Output", info->bus_name,
           sizeof info->bus_name / sizeof info->bus_name[0]);
  info->bus_type = V3_MAIN;
  info->flags = V3_DEFAULT_ACTIVE;
  return V3_OK;
}

v3_result activateStereoBus(int32_t mediaType, int32_t direction, int32_t index) {
  return isMainAudioBus(mediaType, direction, index) ? V3_OK : V3_INVALID_ARG;
}

v3_result acceptStereoArrangements(const v3_speaker_arrangement* inputs, int32_t inputCount,
                                   const v3_speaker_arrangement* outputs, int32_t outputCount) {
  // A null array may come with a count of 0; the counts below are tested before either array is
  // read.
  if ((inputCount > 0 && !inputs) || (outputCount > 0 && !outputs)) return V3_INVALID_ARG;
  const bool stereo = inputCount == 1 && outputCount == 1 && inputs[0] == V3_SPEAKER_ARR_STEREO &&
                      outputs[0] == V3_SPEAKER_ARR_STEREO;
  return stereo ? V3_OK : V3_FALSE;
}

v3_result stereoArrangement(int32_t direction, int32_t index, v3_speaker_arrangement* arrangement) {
  if (!arrangement || !isMainAudioBus(V3_AUDIO, direction, index)) return V3_INVALID_ARG;
  *arrangement = V3_SPEAKER_ARR_STEREO;
  return V3_OK;
}

v3_result canProcessEitherSampleSize(int32_t sampleSize) {
  return sampleSize == V3_SAMPLE_32 || sampleSize == V3_SAMPLE_64 ? V3_OK : V3_FALSE;
}

}  // namespace tarnwick::vst3
