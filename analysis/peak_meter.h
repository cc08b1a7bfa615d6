#pragma once
// The sample peak and the true peak of an interleaved stream, over all its
// channels. The true peak is the largest magnitude of the band-limited signal
// the samples stand for, between the samples as well as at them: each channel
// is oversampled (four times below 96 kHz, twice below 192 kHz, not at all
// from there up, so the peaks are looked for at 176.4 kHz or more) by a
// polyphase interpolator, and the largest magnitude of the oversampled signal
// is kept, as BS.1770's true-peak meter does. Silence is taken to come before
// the stream and after it, so the ringing an abrupt start or end makes counts.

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
  static constexpr int kTaps = 32;  // samples each interpolated value is made of

  // The largest magnitude the interpolator gives at its positions between
  // the middle two samples of a window of kTaps, oldest first, after the
  // window has moved on by silentSamplesAhead silent samples.
  double windowPeak(const double* window, int silentSamplesAhead) const;

  int channels_;
  int factor_;
  // factor_ - 1 rows of kTaps coefficients: the fractional positions 1/factor_
  // to (factor_ - 1)/factor_ between two samples (position 0 is the sample).
  std::vector<double> phases_;
  // Per channel the last kTaps samples, twice over, so that they lie in order
  // from start_ on without wrapping.
  std::vector<double> history_;
  int start_ = 0;
  double samplePeak_ = 0.0;
  double interpolatedPeak_ = 0.0;
};

}  // namespace tarnwick::analysis
