// The Linux meter. libebur128 K-weights the channels and sums their mean
// squares with the channels' weights over each 100 ms step; it runs in its
// momentary mode alone, which keeps no history. The sample and true peaks are
// our own meter's (analysis/peak_meter.h), as in the Windows builds: it reads
// them as libebur128's true-peak mode does, within the tolerance
// tests/analysis/true_peak_accuracy_test.cpp holds it to, in a fraction of
// the time.
// The gating blocks (400 ms, a new one every step) and the short-term windows
// of the loudness range (3 s, likewise) are made here from the steps'
// energies and gated in our histograms (analysis/loudness_gating.h), so the
// memory is the same however long the stream.
#include <ebur128.h>

#include <algorithm>
#include <array>
#include <new>

#include "analysis/decibels.h"
#include "analysis/loudness_backend.h"
#include "analysis/loudness_gating.h"
#include "analysis/peak_meter.h"

namespace tarnwick::analysis {

namespace {

constexpr int kStepMs = 100;
constexpr int kStepsPerBlock = 4;       // 400 ms
constexpr int kStepsPerShortTerm = 30;  // 3 s

class Ebur128 final : public LoudnessBackend {
 public:
  Ebur128(int channels, int32_t sampleRate)
      : channels_(channels),
        state_(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                            EBUR128_MODE_M)),
        // As libebur128 reckons the frames of a window of kStepMs.
        stepFrames_(int64_t(sampleRate) * kStepMs / 1000),
        toStepEnd_(stepFrames_),
        peaks_(channels, sampleRate) {
    if (!state_) throw std::bad_alloc();
  }
  ~Ebur128() override { ebur128_destroy(&state_); }
  Ebur128(const Ebur128&) = delete;
  Ebur128& operator=(const Ebur128&) = delete;

  void add(const double* interleaved, int64_t frames) override {
    peaks_.add(interleaved, frames);
    while (frames > 0) {
      const int64_t n = std::min(frames, toStepEnd_);
      ebur128_add_frames_double(state_, interleaved, static_cast<size_t>(n));
      interleaved += n * channels_;
      frames -= n;
      toStepEnd_ -= n;
      if (toStepEnd_ == 0) {
        endStep();
        toStepEnd_ = stepFrames_;
      }
    }
  }

  void fill(LoudnessFigures& figures) const override {
    figures.loudnessMeasured = true;
    if (steps_ >= kStepsPerBlock) figures.integratedLufs = blocks_.integratedLufs();
    if (steps_ >= kStepsPerShortTerm) figures.loudnessRangeLu = shortTerm_.loudnessRangeLu();
    figures.samplePeakDbfs = peakDbfs(peaks_.samplePeak());
    figures.truePeakDbtp = peakDbfs(peaks_.truePeak());
  }

  const GatingHistogram* blocks() const override { return &blocks_; }

 private:
  void endStep() {
    double loudness = 0.0;
    ebur128_loudness_window(state_, kStepMs, &loudness);
    stepEnergies_[static_cast<size_t>(steps_ % kStepsPerShortTerm)] =
        std::pow(10.0, (loudness + 0.691) / 10.0);
    ++steps_;
    if (steps_ >= kStepsPerBlock) blocks_.add(meanOfLastSteps(kStepsPerBlock));
    if (steps_ >= kStepsPerShortTerm) shortTerm_.add(meanOfLastSteps(kStepsPerShortTerm));
  }

  // The mean energy of the last count steps, summed oldest first.
  double meanOfLastSteps(int count) const {
    double sum = 0.0;
    for (int64_t s = steps_ - count; s < steps_; ++s)
      sum += stepEnergies_[static_cast<size_t>(s % kStepsPerShortTerm)];
    return sum / count;
  }

  int channels_;
  ebur128_state* state_;
  int64_t stepFrames_;
  int64_t toStepEnd_;
  // The last steps' energies, step s at s % kStepsPerShortTerm.
  std::array<double, kStepsPerShortTerm> stepEnergies_{};
  int64_t steps_ = 0;
  GatingHistogram blocks_;     // for the integrated loudness
  GatingHistogram shortTerm_;  // for the loudness range
  PeakMeter peaks_;
};

}  // namespace

std::unique_ptr<LoudnessBackend> LoudnessBackend::make(int channels, int32_t sampleRate) {
  return std::make_unique<Ebur128>(channels, sampleRate);
}

}  // namespace tarnwick::analysis
