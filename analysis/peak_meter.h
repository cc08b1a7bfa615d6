#pragma once
// The sample peak and the true peak of an interleaved stream, over all its
// channels. The true peak is the largest magnitude of the band-limited signal
// the samples stand for, between the samples as well as at them: each channel
// is oversampled (four times below 96 kHz, twice below 192 kHz, not at all
// from there up, so the peaks are looked for at 176.4 kHz or more) by a
// polyphase interpolator, and the largest magnitude of the oversampled signal
// is kept, as BS.1770's true-peak meter does. Silence is taken to come before
// the stream and after it, so the ringing an abrupt start or end makes counts.
//
// The samples are interpolated a run of kRun positions at a time, and a run
// whose samples are too small for any interpolated value to pass the peak
// found so far is not interpolated at all: no value it could hold changes the
// figure, which is the same bits as interpolating every position.

#include <cstdint>
#include <vector>

namespace tarnwick::analysis {

class PeakMeter {
 public:
  // Throws std::invalid_argument unless channels and sampleRate are positive.
  PeakMeter(int channels, int32_t sampleRate);

  // Takes the next frames, channels interleaved. Allocates nothing.
  void add(const double* interleaved, int64_t frames);

  // Linear magnitudes (1 is full scale), 0 for silence or no frames; the
  // true peak is never below the sample peak.
  double samplePeak() const { return samplePeak_; }
  double truePeak() const;

  // How many output samples the interpolator makes of one input sample.
  int oversampling() const { return factor_; }

 private:
  static constexpr int kTaps = 32;                  // samples each interpolated value is made of
  static constexpr int kRun = 32;                   // positions interpolated together
  static constexpr int kStride = kTaps - 1 + kRun;  // a channel's samples in runs_

  // The largest magnitude the interpolator gives between the middle two
  // samples of each of the windows of kTaps that start at samples[first] to
  // samples[last - 1] of length samples, the ones past the end taken as
  // silence.
  double windowsPeak(const double* samples, int length, int first, int last) const;
  // Interpolates to the kRun samples pending in each channel.
  void interpolateRuns();

  int channels_;
  int factor_;
  // The same for each of the kRun windows that start at samples[0] to
  // samples[kRun - 1], given the rows of phases_ and their number: the code
  // for the widest vectors the CPU has.
  double (*runPeak_)(const double* phases, int rows, const double* samples);
  // factor_ - 1 rows of kTaps coefficients: the fractional positions 1/factor_
  // to (factor_ - 1)/factor_ between two samples (position 0 is the sample).
  std::vector<double> phases_;
  // The largest sum of a row's magnitudes: no interpolated value exceeds the
  // largest magnitude of its window times this.
  double rowGain_ = 0.0;
  // Per channel the last kTaps - 1 samples already interpolated to, then the
  // pending_ samples since, at most kRun.
  std::vector<double> runs_;
  int pending_ = 0;
  double samplePeak_ = 0.0;
  double interpolatedPeak_ = 0.0;
};

}  // namespace tarnwick::analysis
