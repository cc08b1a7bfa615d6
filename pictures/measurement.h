#pragma once
// Measuring a plug-in with steady sines: its static curve (output level
// against input level at a few frequencies) and its magnitude response (the
// gain over frequency at a few levels). Every point is rendered by a fresh
// instance, made as host::openPlugin makes them (the C library's generator
// reset just before), so that no point depends on the points before it or on
// their order; the instances are made one at a time, and the renders run on
// several threads.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/parameter_lookup.h"

namespace tarnwick::pictures {

inline constexpr double kStaticFrequencies[] = {100.0, 1000.0, 10000.0};
inline constexpr double kResponseLevels[] = {-30.0, -18.0, -6.0};
inline constexpr double kLowestLevel = -60.0, kHighestLevel = 0.0;  // dBFS
inline constexpr double kLowestFrequency = 20.0, kHighestFrequency = 20000.0;
// Each point: the sine runs this long before the levels are measured, then
// this long while they are.
inline constexpr double kSettleSeconds = 1.0, kMeasureSeconds = 1.0;
inline constexpr int32_t kMeasureBlock = 512;

// How finely the curves are sampled.
struct MeasureGrid {
  int levelStep = 3;  // dB between the static curve's levels, from kLowestLevel up
  int octaveFraction =
      6;  // the response's steps are 1/octaveFraction octave, from kLowestFrequency up
};

enum class Curve { Static, Response };

struct MeasurePoint {
  Curve curve;
  double frequency;  // Hz
  double level;      // the sine's level, dBFS
  // What the render gave, over the measured second: the input's and the
  // output's RMS levels (dBFS) and their difference (dB), as the tables give
  // them.
  double inputRms = 0, outputRms = 0, gain = 0;
};

// Every point of both curves at that rate, the static curve by frequency
// and the response by level; frequencies from half the rate up are left out,
// and named in leftOut.
std::vector<MeasurePoint> measurePoints(const MeasureGrid& grid, int32_t sampleRate,
                                        std::string& leftOut);

struct MeasureRequest {
  std::string plugin;
  std::vector<host::ParameterSetting> settings;  // applied to each instance before it starts
  int32_t sampleRate = 48000;
  MeasureGrid grid;
  int jobs = 1;  // threads rendering at once
};

// A frequency or a level as the pictures and messages name it: "100 Hz",
// "1 kHz", "-18 dBFS".
std::string frequencyName(double hz);
std::string levelName(double dbfs);

// The frames one point renders at that rate.
int64_t pointFrames(int32_t sampleRate);

// Renders every point and fills in its levels. progress is called now and
// then on the calling thread with the frames rendered so far. Throws
// std::runtime_error with the plug-in's reason when an instance cannot be
// made or set up, or naming the plug-in when its output is not finite; the
// other renders then stop.
void measure(const MeasureRequest& request, std::vector<MeasurePoint>& points,
             const std::function<void(int64_t framesDone)>& progress);

// The number of processors this process may run on.
int availableProcessors();

}  // namespace tarnwick::pictures
