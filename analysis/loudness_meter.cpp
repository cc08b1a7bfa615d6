#include "analysis/loudness_meter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "analysis/loudness_backend.h"

namespace tarnwick::analysis {

namespace {

// The frames a block with samples that are not finite is cleaned in at once.
constexpr int64_t kCleanedFrames = 1024;

}  // namespace

LoudnessMeter::LoudnessMeter(int channels, int32_t sampleRate) : channels_(channels) {
  if (channels < 1 || channels > kMaxChannels) {
    throw std::invalid_argument("loudness meter: " + std::to_string(channels) + " channels (1 to " +
                                std::to_string(kMaxChannels) + " are measured)");
  }
  if (sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate) {
    throw std::invalid_argument("loudness meter: a sample rate of " + std::to_string(sampleRate) +
                                " Hz (" + std::to_string(kMinSampleRate) + " to " +
                                std::to_string(kMaxSampleRate) + " Hz are measured)");
  }
  backend_ = LoudnessBackend::make(channels, sampleRate);
  cleaned_.resize(static_cast<size_t>(kCleanedFrames * channels));
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(const double* interleaved, int64_t frames) {
  if (frames <= 0) return;
  // A sample that is not a finite number would stay in the K-weighting
  // filters' state for good; the meters get 0 in its place, and the figures
  // say what the stream held.
  for (int64_t done = 0; done < frames;) {
    const int64_t n = std::min(kCleanedFrames, frames - done);
    const double* block = interleaved + done * channels_;
    const double* end = block + n * channels_;
    if (std::all_of(block, end, [](double v) { return std::isfinite(v); })) {
      backend_->add(block, n);
    } else {
      std::transform(block, end, cleaned_.begin(), [this](double v) {
        if (std::isfinite(v)) return v;
        ++nonFiniteSamples_;
        notANumber_ = notANumber_ || std::isnan(v);
        return 0.0;
      });
      backend_->add(cleaned_.data(), n);
    }
    done += n;
  }
  frames_ += frames;
}

LoudnessFigures LoudnessMeter::figures() const {
  LoudnessFigures figures;
  backend_->fill(figures);
  figures.frames = frames_;
  figures.nonFiniteSamples = nonFiniteSamples_;
  if (nonFiniteSamples_ > 0) {
    const double level = notANumber_ ? NAN : INFINITY;
    figures.samplePeakDbfs = figures.truePeakDbtp = level;
    if (figures.integratedLufs) figures.integratedLufs = level;
    if (figures.loudnessRangeLu) figures.loudnessRangeLu = NAN;
  }
  return figures;
}

std::optional<GatingHistogram> LoudnessMeter::blocks() const {
  const GatingHistogram* blocks = backend_->blocks();
  if (!blocks || nonFiniteSamples_ > 0) return std::nullopt;
  return *blocks;
}

}  // namespace tarnwick::analysis
