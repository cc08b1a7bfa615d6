#include "analysis/peak_meter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace tarnwick::analysis {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The Kaiser window's shape: with 32 taps it keeps the gain of every position
// within 0.05 dB of 1 up to 0.9 of the input's Nyquist frequency (20 kHz at
// 44.1 kHz).
constexpr double kKaiserBeta = 5.0;

int oversamplingFor(int32_t sampleRate) {
  if (sampleRate < 96000) return 4;
  if (sampleRate < 192000) return 2;
  return 1;
}

// The interpolation kernel at t input samples from its centre: the ideal one
// (sinc) under a Kaiser window spanning the taps. It is 0 at every whole
// sample but its centre, so the interpolated signal passes through the
// samples, which are taken as they are.
double kernel(double t, int taps) {
  const double half = taps / 2.0;
  const double x = t / half;
  const double window =
      std::cyl_bessel_i(0.0, kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - x * x))) /
      std::cyl_bessel_i(0.0, kKaiserBeta);
  const double sinc = t == 0.0 ? 1.0 : std::sin(kPi * t) / (kPi * t);
  return sinc * window;
}

}  // namespace

PeakMeter::PeakMeter(int channels, int32_t sampleRate)
    : channels_(channels), factor_(oversamplingFor(sampleRate)) {
  if (channels < 1)
    throw std::invalid_argument("peak meter: " + std::to_string(channels) + " channels");
  if (sampleRate < 1)
    throw std::invalid_argument("peak meter: sample rate " + std::to_string(sampleRate) + " Hz");
  if (factor_ == 1) return;
  // Tap i of a row weighs the sample kTaps / 2 - 1 - i places before the one
  // the position follows (negative: after it). Each row is scaled to sum to
  // 1, so a constant reads as itself at every position.
  phases_.resize(static_cast<size_t>((factor_ - 1) * kTaps));
  for (int p = 1; p < factor_; ++p) {
    double* row = &phases_[static_cast<size_t>((p - 1) * kTaps)];
    double sum = 0.0;
    for (int i = 0; i < kTaps; ++i) {
      row[i] = kernel(double(p) / factor_ - double(i - kTaps / 2 + 1), kTaps);
      sum += row[i];
    }
    for (int i = 0; i < kTaps; ++i) row[i] /= sum;
  }
  history_.assign(static_cast<size_t>(channels) * 2 * kTaps, 0.0);
}

void PeakMeter::add(const double* interleaved, int64_t frames) {
  for (int64_t f = 0; f < frames; ++f) {
    const double* frame = interleaved + f * channels_;
    for (int c = 0; c < channels_; ++c) samplePeak_ = std::max(samplePeak_, std::fabs(frame[c]));
    if (factor_ == 1) continue;
    const int next = start_ + 1 == kTaps ? 0 : start_ + 1;
    for (int c = 0; c < channels_; ++c) {
      double* h = &history_[static_cast<size_t>(c) * 2 * kTaps];
      h[start_] = frame[c];
      h[start_ + kTaps] = frame[c];
      interpolatedPeak_ = std::max(interpolatedPeak_, windowPeak(h + next, 0));
    }
    start_ = next;
  }
}

double PeakMeter::windowPeak(const double* window, int silentSamplesAhead) const {
  double peak = 0.0;
  for (int p = 0; p < factor_ - 1; ++p) {
    const double* row = &phases_[static_cast<size_t>(p * kTaps)];
    double v = 0.0;
    for (int i = 0; i + silentSamplesAhead < kTaps; ++i)
      v += window[i + silentSamplesAhead] * row[i];
    peak = std::max(peak, std::fabs(v));
  }
  return peak;
}

double PeakMeter::truePeak() const {
  double peak = std::max(samplePeak_, interpolatedPeak_);
  if (factor_ == 1) return peak;
  // The positions the last samples still reach, with silence coming.
  for (int c = 0; c < channels_; ++c) {
    const double* window = &history_[static_cast<size_t>(c) * 2 * kTaps + start_];
    for (int s = 1; s < kTaps; ++s) peak = std::max(peak, windowPeak(window, s));
  }
  return peak;
}

}  // namespace tarnwick::analysis
