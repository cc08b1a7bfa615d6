// The meter of the builds without libebur128: peaks only.
#include "analysis/decibels.h"
#include "analysis/loudness_backend.h"
#include "analysis/peak_meter.h"

namespace tarnwick::analysis {

namespace {

class PeaksOnly final : public LoudnessBackend {
 public:
  PeaksOnly(int channels, int32_t sampleRate) : peaks_(channels, sampleRate) {}
  void add(const double* interleaved, int64_t frames) override { peaks_.add(interleaved, frames); }
  void fill(LoudnessFigures& figures) const override {
    figures.loudnessMeasured = false;
    figures.samplePeakDbfs = peakDbfs(peaks_.samplePeak());
    figures.truePeakDbtp = peakDbfs(peaks_.truePeak());
  }

 private:
  PeakMeter peaks_;
};

}  // namespace

std::unique_ptr<LoudnessBackend> LoudnessBackend::make(int channels, int32_t sampleRate) {
  return std::make_unique<PeaksOnly>(channels, sampleRate);
}

}  // namespace tarnwick::analysis
