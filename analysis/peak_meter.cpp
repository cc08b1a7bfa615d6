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

// The largest magnitude the rows of taps coefficients give between the
// middle two samples of each of the run windows that start at samples[0] to
// samples[run - 1]: tap by tap over the run, each position's sum in the order
// of its taps, so that the run is split across a vector's lanes and no sum
// is, and every width gives the same bits (nothing is fused either:
// -ffp-contract=off).
template <int taps, int run>
[[gnu::always_inline]] inline double interpolatedRunPeak(const double* phases, int rows,
                                                         const double* samples) {
  double peak = 0.0;
  for (int p = 0; p < rows; ++p) {
    const double* row = phases + p * taps;
    double sums[run] = {};
    for (int i = 0; i < taps; ++i) {
      const double weight = row[i];
      for (int j = 0; j < run; ++j) sums[j] += samples[j + i] * weight;
    }
    for (int j = 0; j < run; ++j) peak = std::max(peak, std::fabs(sums[j]));
  }
  return peak;
}

// The interpolation is nearly all the meter's work, so on x86-64 Linux it is
// built for the wider vectors too, and the widest the CPU has is taken. (Not
// as an ifunc: its resolver runs before a sanitizer's runtime is ready.) The
// Windows builds keep the baseline, as GCC cannot align their stack for the
// wider spills.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
#define TARNWICK_PEAK_METER_WIDE 1
#endif

template <int taps, int run>
double runPeakBaseline(const double* phases, int rows, const double* samples) {
  return interpolatedRunPeak<taps, run>(phases, rows, samples);
}

#ifdef TARNWICK_PEAK_METER_WIDE
template <int taps, int run>
[[gnu::target("avx2")]] double runPeakAvx2(const double* phases, int rows, const double* samples) {
  return interpolatedRunPeak<taps, run>(phases, rows, samples);
}
template <int taps, int run>
[[gnu::target("avx512f")]] double runPeakAvx512(const double* phases, int rows,
                                                const double* samples) {
  return interpolatedRunPeak<taps, run>(phases, rows, samples);
}
#endif

template <int taps, int run>
double (*widestRunPeak())(const double*, int, const double*) {
#ifdef TARNWICK_PEAK_METER_WIDE
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return runPeakAvx512<taps, run>;
  if (__builtin_cpu_supports("avx2")) return runPeakAvx2<taps, run>;
#endif
  return runPeakBaseline<taps, run>;
}

}  // namespace

PeakMeter::PeakMeter(int channels, int32_t sampleRate)
    : channels_(channels),
      factor_(oversamplingFor(sampleRate)),
      runPeak_(widestRunPeak<kTaps, kRun>()) {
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
    double magnitudes = 0.0;
    for (int i = 0; i < kTaps; ++i) {
      row[i] /= sum;
      magnitudes += std::fabs(row[i]);
    }
    rowGain_ = std::max(rowGain_, magnitudes);
  }
  // A little above it, for the rounding of the sums the bound stands for.
  rowGain_ *= 1.0 + 1e-9;
  runs_.assign(static_cast<size_t>(channels) * kStride, 0.0);
}

void PeakMeter::add(const double* interleaved, int64_t frames) {
  for (int64_t i = 0, n = frames * channels_; i < n; ++i)
    samplePeak_ = std::max(samplePeak_, std::fabs(interleaved[i]));
  if (factor_ == 1) return;
  for (int64_t done = 0; done < frames;) {
    const int n = static_cast<int>(std::min<int64_t>(kRun - pending_, frames - done));
    const double* from = interleaved + done * channels_;
    for (int c = 0; c < channels_; ++c) {
      double* to = &runs_[static_cast<size_t>(c) * kStride + kTaps - 1 + pending_];
      for (int k = 0; k < n; ++k) to[k] = from[k * channels_ + c];
    }
    pending_ += n;
    done += n;
    if (pending_ == kRun) interpolateRuns();
  }
}

void PeakMeter::interpolateRuns() {
  for (int c = 0; c < channels_; ++c) {
    double* samples = &runs_[static_cast<size_t>(c) * kStride];
    double largest = 0.0;
    for (int i = 0; i < kStride; ++i) largest = std::max(largest, std::fabs(samples[i]));
    // The sample peak counts here: truePeak() gives the larger of the two.
    if (largest * rowGain_ > std::max(samplePeak_, interpolatedPeak_))
      interpolatedPeak_ =
          std::max(interpolatedPeak_, runPeak_(phases_.data(), factor_ - 1, samples));
    std::copy(samples + kRun, samples + kStride, samples);
  }
  pending_ = 0;
}

double PeakMeter::windowsPeak(const double* samples, int length, int first, int last) const {
  double peak = 0.0;
  for (int j = first; j < last; ++j) {
    for (int p = 0; p < factor_ - 1; ++p) {
      const double* row = &phases_[static_cast<size_t>(p * kTaps)];
      double v = 0.0;
      for (int i = 0; i < kTaps && j + i < length; ++i) v += samples[j + i] * row[i];
      peak = std::max(peak, std::fabs(v));
    }
  }
  return peak;
}

double PeakMeter::truePeak() const {
  double peak = std::max(samplePeak_, interpolatedPeak_);
  if (factor_ == 1) return peak;
  // The positions of the samples not yet interpolated to, and those the last
  // samples still reach with silence coming.
  for (int c = 0; c < channels_; ++c) {
    const double* samples = &runs_[static_cast<size_t>(c) * kStride];
    peak = std::max(peak, windowsPeak(samples, kTaps - 1 + pending_, 0, pending_ + kTaps - 1));
  }
  return peak;
}

}  // namespace tarnwick::analysis
